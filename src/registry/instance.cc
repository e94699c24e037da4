// SPDX-License-Identifier: MIT
#include "vorpa.h"

// Constant-initialized: Instance sits zeroed in .bss and no code constructs
// it; the only start-up work is registering its destructor for unload.
#if defined(__clang__)
#define VORPA_CONSTINIT __attribute__((require_constant_initialization))
#elif defined(__GNUC__)
#define VORPA_CONSTINIT __constinit
#else
#define VORPA_CONSTINIT
#endif

VORPA_CONSTINIT Vp_ProgressCallbacks Vp_ProgressCallbacks::Instance{ZeroState{}};
