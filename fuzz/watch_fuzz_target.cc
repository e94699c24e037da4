// SPDX-License-Identifier: MIT
// libFuzzer entry point: every input is one chain, its labels, an Accept
// header and a byte string for vorpa::watch to read and render.

#include <cstddef>
#include <cstdint>

#include "watch_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vorpa_fuzz::checkWatch(data, size);
  return 0;
}
