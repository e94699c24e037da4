// SPDX-License-Identifier: MIT
// Loads the library at run time, as a plugin host would, and unloads it.

#include <dlfcn.h>

#include <gtest/gtest.h>

#include "abi_layout.h"
#include "vorpa.h"

namespace {

// Members are called by their mangled names, with this as first argument.
using PhaseConstructor = void (*)(void*, int);
using PhaseSetInt = void (*)(void*, int);
using RegistrySetPhase = void (*)(void*, void*);
using RegistryGetInt = int (*)(void*);

// Turns a looked-up address into a callable of type F. Nothing checks F against the real
// signature, so it must match the mangled name by hand.
template <class F>
F symbol(void* library, const char* name) {
  void* address = dlsym(library, name);
  EXPECT_NE(address, nullptr) << name;
  return reinterpret_cast<F>(address);
}

// Works on the library's own Instance through dlsym, gives it a phase the test owns, and unloads
// the library while Instance still points to that phase.
TEST(LoadUnload, InstanceStartsZeroAndUnloadingFreesNoPhase) {
  void* library = dlopen(VORPA_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();

  void* instance = dlsym(library, "_ZN20Vp_ProgressCallbacks8InstanceE");
  ASSERT_NE(instance, nullptr);
  EXPECT_TRUE(registryBytesOf(instance).isZeroState());
  EXPECT_EQ(symbol<int (*)()>(library, "KELMORAN_OBRIX_INTERNAL_vorpa")(), 1);

  // The storage comes from the test and only the constructor from the library, so the phase can
  // outlive the unload and is released here at the end.
  void* phase = ::operator new(sizeof(Vp_Phase));
  symbol<PhaseConstructor>(library, "_ZN8Vp_PhaseC1ENS_4EnumE")(phase, 3);
  symbol<PhaseSetInt>(library, "_ZN8Vp_Phase8setTotalEi")(phase, 100);
  symbol<PhaseSetInt>(library, "_ZN8Vp_Phase15setNumProcessedEi")(phase, 40);
  const auto setPhase = [&](const char* name) {
    symbol<RegistrySetPhase>(library, name)(instance, phase);
  };
  setPhase("_ZN20Vp_ProgressCallbacks16setStartingPhaseEP8Vp_Phase");
  setPhase("_ZN20Vp_ProgressCallbacks12setLastPhaseEP8Vp_Phase");
  setPhase("_ZN20Vp_ProgressCallbacks14setActivePhaseEP8Vp_Phase");
  symbol<void (*)(void*)>(library, "_ZN20Vp_ProgressCallbacks12setNumPhasesEv")(instance);
  EXPECT_EQ(symbol<RegistryGetInt>(library, "_ZN20Vp_ProgressCallbacks8getTotalEv")(instance), 100);
  EXPECT_EQ(registryBytesOf(instance).startingPhase, phase);

  ASSERT_EQ(dlclose(library), 0);
  // A successful dlclose() need not mean the library is gone. RTLD_NOLOAD loads nothing and yields
  // a handle only if the library is still resident, so null shows that the unload took place.
  EXPECT_EQ(dlopen(VORPA_LIBRARY_PATH, RTLD_NOW | RTLD_NOLOAD), nullptr) << "still loaded";

  // The exit routine ran without touching the phase.
  const PhaseBytes bytes = bytesOf(phase);
  // With the library gone its getters can't be called, so the fields are compared from a copy of
  // the raw bytes.
  EXPECT_EQ(bytes.phaseId, 3);
  EXPECT_EQ(bytes.phaseStatus, 5);
  EXPECT_EQ(bytes.total, 100);
  EXPECT_EQ(bytes.numProcessed, 40);
  ::operator delete(phase);
}

}  // namespace
