// SPDX-License-Identifier: MIT
// Properties of vorpa::watch's parsing and rendering on a decoded input;
// the first that does not hold ends the process with a message naming it.

#ifndef VORPA_FUZZ_WATCH_CHECKS_H_
#define VORPA_FUZZ_WATCH_CHECKS_H_

#include <cstddef>
#include <cstdint>

namespace vorpa_fuzz {

// Decodes data into a WatchInput, takes its snapshot, and checks:
//   validUtf8() gives valid text, leaves it unchanged, and changes exactly
//   the texts isValidUtf8() refuses; base64() round-trips through
//   decodeBase64(), and whatever decodeBase64() accepts is what base64()
//   gives for the bytes it decoded;
//   no Accept header without "openmetrics" (in any case) selects
//   OpenMetrics;
//   parent and active positions are those a linear search of the chain
//   gives;
//   described by a describer that puts the input's bytes in every name,
//   both exposition formats parse line by line, hold no control but the
//   line ends, their label values unescape exactly to the visible,
//   repaired texts (visibleUtf8()) and labels, each phase shown is in one
//   state, its counts are the snapshot's shifted by their unit's shift,
//   and the cap shows as many phases as it allows and counts the others;
//   the JSON is printable ASCII that nlohmann parses, with the snapshot's
//   positions and numbers, the repaired texts, and each text exactly in
//   values_base64 when any is not UTF-8.
void checkWatch(const std::uint8_t* data, std::size_t size);

}  // namespace vorpa_fuzz

#endif  // VORPA_FUZZ_WATCH_CHECKS_H_
