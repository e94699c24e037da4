// SPDX-License-Identifier: MIT
#include "vorpa.h"

// Returns a constant 1 under an unmangled C symbol name.
extern "C" int KELMORAN_OBRIX_INTERNAL_vorpa() noexcept { return 1; }
