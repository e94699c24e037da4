// SPDX-License-Identifier: MIT
// Built as a non-PIE executable, so that Instance is copy-relocated into it.
// Shows that the library constructs nothing at load and that its exit
// routine destroys the very object this executable sees.
//
// A .preinit_array function runs before any library initialiser: it finds
// Instance zero, marks it, and registers a check with atexit.  Handlers run
// in reverse order, so the check runs after the library's exit routine.

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "abi_layout.h"
#include "vorpa.h"

namespace {

alignas(Vp_Phase) unsigned char markerStorage[sizeof(Vp_Phase)];
Vp_Phase* const marker = reinterpret_cast<Vp_Phase*>(markerStorage);
bool zeroBeforeLoad = false;

RegistryBytes instanceBytes() { return registryBytesOf(&Vp_ProgressCallbacks::Instance); }

void fail(const char* what) {
  std::fprintf(stderr, "FAIL: %s\n", what);
  std::fflush(stderr);
  _exit(1);
}

void checkAfterTheLibraryExitRoutine() {
  if (!instanceBytes().isZeroState()) fail("the exit routine did not reach this Instance");
  std::puts("PASS: the library's exit routine wrote the zero state of this Instance");
}

void beforeAnyInitialiser() {
  zeroBeforeLoad = instanceBytes().isZeroState();
  // A constructor run at load would wipe these out again.
  RegistryBytes marked{};
  marked.numPhases = 7;
  marked.activePhase = marker;
  std::memcpy(static_cast<void*>(&Vp_ProgressCallbacks::Instance), &marked, sizeof marked);
  std::atexit(checkAfterTheLibraryExitRoutine);
}

__attribute__((section(".preinit_array"), used)) void (*const preinit)() = beforeAnyInitialiser;

}  // namespace

// The linker defines these at the bounds of the executable.
extern "C" char __executable_start;  // NOLINT(bugprone-reserved-identifier)
extern "C" char _end;

int main() {
  const char* instance = reinterpret_cast<const char*>(&Vp_ProgressCallbacks::Instance);
  if (instance < &__executable_start || instance >= &_end) fail("Instance was not copy-relocated");
  if (!zeroBeforeLoad) fail("Instance was not zero before any initialiser ran");
  Vp_ProgressCallbacks& registry = Vp_ProgressCallbacks::Instance;
  if (registry.getNumPhases() != 7 || registry.getActivePhase() != marker) {
    fail("the library wrote Instance while loading");
  }
  std::puts("PASS: Instance was constant-initialized; nothing constructed it at load");
  return 0;  // leaves Instance filled for the exit routine
}
