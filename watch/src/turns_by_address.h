// SPDX-License-Identifier: MIT
// A queue served in turn by client address.

#ifndef VORPA_WATCH_SRC_TURNS_BY_ADDRESS_H_
#define VORPA_WATCH_SRC_TURNS_BY_ADDRESS_H_

#include <cstddef>
#include <deque>
#include <string>
#include <unordered_map>
#include <utility>

namespace vorpa {
namespace watch {

// Items waiting for something scarce, served in turn by the address they
// came from: every address that waits gets its next item served before any
// address gets two, and each address's items keep their order.  So one
// client that queues a thousand items delays another client's one by at
// most one item, not by a thousand.  Not thread-safe.
template <class Item>
class TurnsByAddress {
 public:
  // Queues item behind the items of address.
  void push(const std::string& address, Item item) {
    std::deque<Item>& queue = queues_[address];
    if (queue.empty()) turns_.push_back(address);
    queue.push_back(std::move(item));
    ++size_;
  }

  // The item whose turn it is, taken out of the queue.
  // REQUIRES: !empty().
  Item pop() {
    std::string address = std::move(turns_.front());
    turns_.pop_front();
    const auto found = queues_.find(address);
    Item item = std::move(found->second.front());
    found->second.pop_front();
    --size_;
    if (found->second.empty()) {
      queues_.erase(found);
    } else {
      turns_.push_back(std::move(address));
    }
    return item;
  }

  bool empty() const { return size_ == 0; }
  std::size_t size() const { return size_; }

 private:
  std::unordered_map<std::string, std::deque<Item>> queues_;  // never an empty one
  std::deque<std::string> turns_;  // the addresses that wait, the next first
  std::size_t size_ = 0;
};

}  // namespace watch
}  // namespace vorpa

#endif  // VORPA_WATCH_SRC_TURNS_BY_ADDRESS_H_
