// SPDX-License-Identifier: MIT
// Turns a fuzz input into operations and their arguments.  Every read is
// total: past the end of the input it gives the first choice, so any byte
// string decodes to a complete sequence.

#ifndef VORPA_FUZZ_OPERATION_DECODER_H_
#define VORPA_FUZZ_OPERATION_DECODER_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "byte_reader.h"
#include "info_lists.h"
#include "reference_model.h"

namespace vorpa_fuzz {

// Longest text an append is handed: past the library's cut, so that texts
// it must cut are generated as often as texts it keeps whole.
constexpr std::size_t kTextLengthMargin = 45;
constexpr std::size_t kMaxGeneratedTextLength = vorpa_model::kMaxTextLength + kTextLengthMargin;

enum Operation : std::uint8_t {
  kCreatePhase,
  kDeletePhase,
  kSetPhaseId,
  kSetPhaseStatus,
  kSetTotal,
  kSetNumProcessed,
  kSetNext,
  kSetParent,
  kGetCorrectPhase,
  kAddInt,  // the three appends follow the order of ListKind
  kAddDouble,
  kAddText,
  kSetCount,
  kCopyOut,
  kReset,
  kSetAbortInfo,
  kClearMemory,
  kAssignPhase,
  kSetNumPhases,
  kSetStartingPhase,
  kSetLastPhase,
  kSetActivePhase,
  kSetIterationPhase,
  kGetInformation,
  kInitializeIteration,
  kIterateToNextPhase,
  kGetIteratedInformation,
  kClearCallbacksMemory,
  kAssignRegistry,
  kModuleMarker,
  kOperationCount
};

// The list an append operation writes.
vorpa_model::ListKind appendedList(Operation append);

class OperationDecoder {
 public:
  OperationDecoder(const std::uint8_t* data, std::size_t size) : input_(data, size) {}

  bool done() const { return input_.done(); }

  Operation operation();
  // A slot of the pool, live or not.
  int slot();
  // A slot of the pool, or kNoPhase for a null pointer.
  int slotOrNull();
  int registry();
  vorpa_model::ListKind list();
  // Even odds, and one in four.
  bool choice();
  bool oneInFour();
  // Mostly values next to a boundary the library draws (ids, statuses,
  // counts near 0 and INT_MAX), sometimes any 32-bit value.
  int intValue();
  // Any bit pattern, NaNs and infinities included.
  double doubleValue();
  // A text without NUL of a length near the cut, or of any length up to
  // kMaxGeneratedTextLength.
  std::string text();

  // A field's value for the list whose traits are given.
  int fieldValue(IntInfo /*list*/) { return intValue(); }
  double fieldValue(DoubleInfo /*list*/) { return doubleValue(); }
  std::string fieldValue(StringInfo /*list*/) { return text(); }

 private:
  ByteReader input_;
};

}  // namespace vorpa_fuzz

#endif  // VORPA_FUZZ_OPERATION_DECODER_H_
