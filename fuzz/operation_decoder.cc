// SPDX-License-Identifier: MIT
#include "operation_decoder.h"

#include <climits>
#include <iterator>

namespace vorpa_fuzz {
namespace {

using vorpa_model::kMaxTextLength;

// 1024 and 1025 lie on either side of kMaxCopyCount, the largest count whose elements are copied
// out.
constexpr int kInterestingInts[] = {0,  1,   2,   3,    4,    5,       7,           8,
                                    10, 11,  18,  19,   20,   21,      22,          -1,
                                    -2, 255, 300, 1024, 1025, INT_MAX, INT_MAX - 1, INT_MIN};
constexpr std::size_t kInterestingLengths[] = {
    0, 1, kMaxTextLength - 1, kMaxTextLength, kMaxTextLength + 1, kMaxGeneratedTextLength};

// Selector bytes below this pick from kInterestingInts; the rest read a
// value of their own.
constexpr std::uint8_t kFirstFreeIntSelector = 0xE0;

}  // namespace

// Valid for the three appends only: kAddInt gives 0, kAddDouble 1 and kAddText 2, so both enums
// must keep the same order.
vorpa_model::ListKind appendedList(Operation append) {
  return static_cast<vorpa_model::ListKind>(append - kAddInt);
}

// Byte 30 wraps round to kCreatePhase. Adding an operation changes the modulus, so saved inputs
// then decode to other sequences.
Operation OperationDecoder::operation() {
  return static_cast<Operation>(input_.byte() % kOperationCount);
}

int OperationDecoder::slot() { return input_.byte() % vorpa_model::kSlots; }

// One choice more than there are slots stands for null; an exhausted input gives slot 0, not null.
int OperationDecoder::slotOrNull() {
  const int choice = input_.byte() % (vorpa_model::kSlots + 1);
  return choice == vorpa_model::kSlots ? vorpa_model::kNoPhase : choice;
}

int OperationDecoder::registry() { return input_.byte() % vorpa_model::kRegistries; }

vorpa_model::ListKind OperationDecoder::list() {
  return static_cast<vorpa_model::ListKind>(input_.byte() % vorpa_model::kListKinds);
}

bool OperationDecoder::choice() { return (input_.byte() & 1) != 0; }

bool OperationDecoder::oneInFour() { return input_.byte() % 4 == 0; }

int OperationDecoder::intValue() {
  const std::uint8_t selector = input_.byte();
  // Selector 23 gives INT_MIN and 24 wraps to 0; the 32 selectors from 0xE0 up read four more
  // bytes.
  if (selector < kFirstFreeIntSelector) {
    return kInterestingInts[selector % std::size(kInterestingInts)];
  }
  return static_cast<int>(input_.u32());
}

double OperationDecoder::doubleValue() { return input_.f64(); }

std::string OperationDecoder::text() {
  const std::uint8_t selector = input_.byte();
  // The low bit picks the branch, so the index uses the bits above it: selector 5 gives index 2,
  // kMaxTextLength - 1.
  const std::size_t length =
      (selector & 1) != 0 ? kInterestingLengths[(selector >> 1) % std::size(kInterestingLengths)]
                          : input_.u16() % (kMaxGeneratedTextLength + 1);
  const int seed = input_.byte();
  std::string text;
  for (std::size_t i = 0; i < length; ++i) {
    // The remainder is 0 to 254, so adding 1 rules out NUL. The step of 7 shares no factor with
    // 255, so bytes repeat only after 255 characters and a shifted text shows.
    text.push_back(static_cast<char>(1 + (seed + static_cast<int>(i) * 7) % 255));
  }
  return text;
}

}  // namespace vorpa_fuzz
