// SPDX-License-Identifier: MIT
// Names for the cases of a parameterized test.  GoogleTest prints a
// parameter it has no printer for as its raw bytes, padding and pointers
// included: test names hundreds of characters long that change from build
// to build, and reads of uninitialised padding under valgrind.  So each
// parameter struct of these tests carries a `name` and a PrintTo() that
// prints only that, and its suite is instantiated with CaseName().

#ifndef VORPA_DEMO_TESTS_CASE_NAME_H_
#define VORPA_DEMO_TESTS_CASE_NAME_H_

#include <gtest/gtest.h>

#include <string>

namespace demo {

// The test name of a case: its `name`, which must be letters, digits and
// underscores, as GoogleTest requires.
struct CaseName {
  template <class Case>
  std::string operator()(const testing::TestParamInfo<Case>& info) const {
    return info.param.name;
  }
};

}  // namespace demo

#endif  // VORPA_DEMO_TESTS_CASE_NAME_H_
