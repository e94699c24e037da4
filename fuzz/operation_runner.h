// SPDX-License-Identifier: MIT
// The body of the model-based fuzz target, shared by the libFuzzer entry
// point and the plain corpus replay driver.

#ifndef VORPA_FUZZ_OPERATION_RUNNER_H_
#define VORPA_FUZZ_OPERATION_RUNNER_H_

#include <cstddef>
#include <cstdint>

namespace vorpa_fuzz {

// Decodes the bytes into a sequence of operations on a pool of phases and two
// registries (Instance and one of its own), runs each on the library and on
// the reference model, and aborts with a message at the first answer that
// differs.  Ends by freeing every phase, leaving Instance in its zero state.
void runOperations(const std::uint8_t* data, std::size_t size);

}  // namespace vorpa_fuzz

#endif  // VORPA_FUZZ_OPERATION_RUNNER_H_
