// SPDX-License-Identifier: MIT
// Nodes of a phase's three information lists.  They are allocated and freed
// by the library alone and never cross its boundary; their destructors write
// sentinel values and free nothing.

#ifndef VORPA_SRC_PHASE_INFO_NODES_H_
#define VORPA_SRC_PHASE_INFO_NODES_H_

#include <cstddef>
#include <cstring>

class Vp_IntInfoNode {
 public:
  Vp_IntInfoNode() noexcept = default;
  ~Vp_IntInfoNode() noexcept {
    value_ = -1;
    next_ = nullptr;
  }
  Vp_IntInfoNode(const Vp_IntInfoNode&) = delete;
  Vp_IntInfoNode& operator=(const Vp_IntInfoNode&) = delete;

  int getValue() const noexcept { return value_; }
  void setValue(int value) noexcept { value_ = value; }
  Vp_IntInfoNode* getNext() const noexcept { return next_; }
  void setNext(Vp_IntInfoNode* next) noexcept { next_ = next; }

 private:
  int value_ = 0;
  Vp_IntInfoNode* next_ = nullptr;
};

class Vp_DoubleInfoNode {
 public:
  Vp_DoubleInfoNode() noexcept = default;
  ~Vp_DoubleInfoNode() noexcept {
    value_ = -1.0;
    next_ = nullptr;
  }
  Vp_DoubleInfoNode(const Vp_DoubleInfoNode&) = delete;
  Vp_DoubleInfoNode& operator=(const Vp_DoubleInfoNode&) = delete;

  double getValue() const noexcept { return value_; }
  void setValue(double value) noexcept { value_ = value; }
  Vp_DoubleInfoNode* getNext() const noexcept { return next_; }
  void setNext(Vp_DoubleInfoNode* next) noexcept { next_ = next; }

 private:
  double value_ = 0.0;
  Vp_DoubleInfoNode* next_ = nullptr;
};

class Vp_StringInfoNode {
 public:
  static constexpr std::size_t kMaxTextLength = 255;

  // The text buffer is left unwritten until setValue().
  Vp_StringInfoNode() noexcept {}  // NOLINT(modernize-use-equals-default)
  ~Vp_StringInfoNode() noexcept { next_ = nullptr; }
  Vp_StringInfoNode(const Vp_StringInfoNode&) = delete;
  Vp_StringInfoNode& operator=(const Vp_StringInfoNode&) = delete;

  // The node's own buffer, not a copy: a NUL-terminated text of at most
  // kMaxTextLength characters.
  const char* getValue() const noexcept { return text_; }

  // Copies text into the buffer, cut to its first kMaxTextLength characters.
  // Reads at most kMaxTextLength + 1 characters of text.
  // REQUIRES: text is NUL-terminated or at least kMaxTextLength long.
  void setValue(const char* text) noexcept {
    std::size_t length = 0;
    while (length < kMaxTextLength && text[length] != '\0') ++length;
    std::memcpy(text_, text, length);
    text_[length] = '\0';
  }

  Vp_StringInfoNode* getNext() const noexcept { return next_; }
  void setNext(Vp_StringInfoNode* next) noexcept { next_ = next; }

 private:
  char text_[kMaxTextLength + 1];
  Vp_StringInfoNode* next_ = nullptr;
};

#endif  // VORPA_SRC_PHASE_INFO_NODES_H_
