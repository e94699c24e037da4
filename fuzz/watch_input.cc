// SPDX-License-Identifier: MIT
#include "watch_input.h"

#include <algorithm>
#include <iterator>
#include <string_view>

#include "byte_reader.h"

namespace vorpa_fuzz {
namespace {

// The counts are drawn with a remainder of the limit plus one, so zero and the limit itself can
// both occur.
constexpr int kMaxChain = 6;
constexpr int kMaxOutside = 3;
constexpr int kMaxFields = 3;
constexpr std::size_t kMaxTextLength = 40;

// Pieces an Accept header is made of, so that most headers are close to
// real ones and the rest are any bytes.
constexpr std::string_view kAcceptPieces[] = {
    "application/openmetrics-text",
    "Application/OpenMetrics-Text",
    "text/plain",
    "text/*",
    "*/*",
    "application/json",
    ",",
    ";",
    " ",
    "q=",
    ";q=",
    "0",
    "1",
    "0.5",
    "1.0",
    "1.5",
    "0.001",
    "x",
    ";version=",
    "1.0.0",
    "0.0.1",
    "0.0.4",
    "2.0.0",
    "\"",
};

// Mostly the values the watch treats apart (-1 "never set", other
// negatives, 0), sometimes any 32-bit value.
int intValue(ByteReader& input) {
  // One byte chooses the kind and only the last two cases read more, so the value chosen shifts
  // what all later reads see. The last case can also produce -1.
  switch (input.byte() % 4) {
    case 0:
      return -1;
    case 1:
      return -2;
    case 2:
      return input.byte() % 3;
    default:
      return static_cast<int>(input.u32());
  }
}

std::string text(ByteReader& input) {
  // A length byte of 45 gives 45 % 41, so 4 characters follow. Once the input is used up the
  // length is 0 and the text empty.
  std::string made(input.byte() % (kMaxTextLength + 1), '\0');
  for (char& c : made) c = static_cast<char>(input.byte());
  return made;
}

std::string acceptHeader(ByteReader& input) {
  // One header in four is arbitrary bytes; the others are up to 15 pieces joined without
  // separators, commas and semicolons being pieces themselves.
  if (input.byte() % 4 == 0) return text(input);
  std::string made;
  for (int pieces = input.byte() % 16; pieces > 0; --pieces) {
    made += kAcceptPieces[input.byte() % std::size(kAcceptPieces)];
  }
  return made;
}

// Status, numbers and fields of every kind.
void fill(ByteReader& input, Vp_Phase& phase) {
  phase.setPhaseStatus(static_cast<Vp_Phase::Status>(input.byte() % 6));
  // An odd byte leaves the total as the constructor set it, so phases whose setter was never
  // called occur too.
  if (input.byte() % 2 == 0) phase.setTotal(intValue(input));
  if (input.byte() % 2 == 0) phase.setNumProcessed(intValue(input));
  for (int n = input.byte() % (kMaxFields + 1); n > 0; --n) {
    phase.addInIntFieldOfInfo(intValue(input));
  }
  for (int n = input.byte() % (kMaxFields + 1); n > 0; --n) {
    phase.addInDoubleFieldOfInfo(input.f64());
  }
  for (int n = input.byte() % (kMaxFields + 1); n > 0; --n) {
    std::string field = text(input);
    // The string lives for one turn of the loop, so the phase has to be done with the pointer when
    // the call returns.
    phase.addInStringFieldOfInfo(field.data());
  }
}

}  // namespace

// The order of the reads is the input format: adding, dropping or moving one changes what saved
// inputs decode to.
WatchInput::WatchInput(const std::uint8_t* data, std::size_t size) {
  ByteReader input(data, size);
  const int chainSize = input.byte() % (kMaxChain + 1);
  const int outsideSize = input.byte() % (kMaxOutside + 1);
  // Interleaved allocations, so that outside phases sit among the chain's
  // addresses rather than above them.
  std::vector<Vp_Phase*> every;
  while (static_cast<int>(chain.size()) < chainSize ||
         static_cast<int>(outside_.size()) < outsideSize) {
    // Reads a byte only while both kinds are still wanted. With 2 chain phases and 1 outside, the
    // bytes 0 and 1 give a chain phase and then the outside one; the last is a chain phase without
    // a read.
    const bool inChain = static_cast<int>(outside_.size()) == outsideSize ||
                         (static_cast<int>(chain.size()) < chainSize && input.byte() % 2 == 0);
    if (inChain) {
      chain.push_back(new Vp_Phase(static_cast<Vp_Phase::Enum>(input.byte() % 22)));
    } else {
      outside_.push_back(std::make_unique<Vp_Phase>());
    }
  }
  // An empty chain skips this loop and the last phase below, leaving the registry as constructed.
  for (std::size_t i = 0; i < chain.size(); ++i) {
    if (i == 0) {
      registry.setStartingPhase(chain[i]);
    } else {
      chain[i - 1]->setNext(chain[i]);
    }
    registry.setNumPhases();
  }
  if (!chain.empty()) registry.setLastPhase(chain.back());
  every.assign(chain.begin(), chain.end());
  for (const std::unique_ptr<Vp_Phase>& phase : outside_) every.push_back(phase.get());

  // A link to a chain phase, an outside one or none.
  const auto link = [&]() -> Vp_Phase* {
    // The one extra choice stands for null. With 2 chain phases and 1 outside, 0 and 1 pick the
    // chain, 2 the outside phase and 3 null; with no phases at all the result is always null. A
    // phase may be given itself or a later phase as parent.
    const std::size_t pick = input.byte() % (every.size() + 1);
    return pick < every.size() ? every[pick] : nullptr;
  };
  for (Vp_Phase* phase : chain) {
    fill(input, *phase);
    Vp_Phase* parent = link();
    phase->setParentPhase(parent);
    parents.push_back(parent);
  }
  Vp_Phase* activePhase = link();
  registry.setActivePhase(activePhase);
  active = activePhase;

  static constexpr const char* kLabelNames[] = {"job", "zone"};
  // Gives no label, job alone, or job and zone, so names never repeat.
  for (int n = input.byte() % 3, i = 0; i < n; ++i)
    labels.emplace_back(kLabelNames[i], text(input));
  accept = acceptHeader(input);
  // Read last, so short inputs leave it empty, which also makes the exposition's cap 0.
  bytes = text(input);
}

// The body runs before any member is destroyed, so the outside phases are still alive while chain
// phases that may link to them are freed.
WatchInput::~WatchInput() { registry.clearCallbacksMemory(); }

int WatchInput::positionOf(const Vp_Phase* phase) const {
  if (phase == nullptr) return -1;
  const auto found = std::find(chain.begin(), chain.end(), phase);
  return found == chain.end() ? -1 : static_cast<int>(found - chain.begin());
}

}  // namespace vorpa_fuzz
