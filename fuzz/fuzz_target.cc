// SPDX-License-Identifier: MIT
// libFuzzer entry point: every input is one operation sequence.

#include <cstddef>
#include <cstdint>

#include "operation_runner.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vorpa_fuzz::runOperations(data, size);
  return 0;
}
