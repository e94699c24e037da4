// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "vorpa.h"

// Expects the marker function to return 1 before and after a phase is constructed and changed.
TEST(ModuleMarker, ReturnsOneOnEveryCall) {
  EXPECT_EQ(KELMORAN_OBRIX_INTERNAL_vorpa(), 1);
  Vp_Phase phase;
  phase.setTotal(3);
  EXPECT_EQ(KELMORAN_OBRIX_INTERNAL_vorpa(), 1);
  EXPECT_EQ(KELMORAN_OBRIX_INTERNAL_vorpa(), 1);
}
