// SPDX-License-Identifier: MIT
// Turns a fuzz input into what vorpa::watch reads and renders: a small chain
// in a registry of its own, with parent and active links into the chain,
// outside it or to none, the host's constant labels, an Accept header and
// one more byte string.  Any byte string decodes (ByteReader gives zeros past
// the end).

#ifndef VORPA_FUZZ_WATCH_INPUT_H_
#define VORPA_FUZZ_WATCH_INPUT_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vorpa.h"
#include "vorpa/watch/labels.h"

namespace vorpa_fuzz {

class WatchInput {
 public:
  // Decodes data; nothing points into it afterwards.
  WatchInput(const std::uint8_t* data, std::size_t size);
  // Frees the chain; the outside phases go with their owners.
  ~WatchInput();
  WatchInput(const WatchInput&) = delete;
  WatchInput& operator=(const WatchInput&) = delete;

  // The position in the chain of phase, by a linear search, or -1 for a
  // null phase or one outside the chain.
  int positionOf(const Vp_Phase* phase) const;

  Vp_ProgressCallbacks registry;
  // In chain order; the registry's chain, freed by the destructor.
  std::vector<Vp_Phase*> chain;
  // The link each chain phase was given, and the active phase: a chain
  // phase, an outside one or null.
  std::vector<const Vp_Phase*> parents;
  const Vp_Phase* active = nullptr;
  // Valid names, values of any bytes.
  vorpa::watch::Labels labels;
  std::string accept;
  std::string bytes;

 private:
  // Phases of no chain, allocated among the chain's so that their addresses
  // fall between those of chain phases.
  std::vector<std::unique_ptr<Vp_Phase>> outside_;
};

}  // namespace vorpa_fuzz

#endif  // VORPA_FUZZ_WATCH_INPUT_H_
