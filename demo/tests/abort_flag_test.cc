// SPDX-License-Identifier: MIT
#include "job/abort_flag.h"

#include <gtest/gtest.h>

#include <csignal>

#include "child_process.h"

namespace demo {
namespace {

// Each signal that ends a run is caught, not left to its default action
// (which would end the process where it stands, data set and all), and
// gives 128 + its number; only SIGPIPE counts as a broken pipe.
class EndingSignalTest : public testing::TestWithParam<int> {};

TEST_P(EndingSignalTest, IsCaughtAndGivesItsShellStatus) {
  const int signal = GetParam();
  const int status = exitStatusInChild([signal] {
    catchInterrupt();
    if (interruptRequested()) return 1;
    raise(signal);
    if (!interruptRequested()) return 2;
    if (brokenPipe() != (signal == SIGPIPE)) return 3;
    sigset_t blocked = endingSignals();
    if (sigismember(&blocked, signal) != 1) return 4;
    return interruptedExitStatus();
  });
  EXPECT_EQ(status, 128 + signal);
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignalTest,
                         testing::Values(SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE));

TEST(EndingSignals, TheFirstOneGivesTheStatus) {
  const int status = exitStatusInChild([] {
    catchInterrupt();
    raise(SIGTERM);
    raise(SIGPIPE);
    return brokenPipe() ? interruptedExitStatus() : 1;
  });
  EXPECT_EQ(status, 128 + SIGTERM);
}

}  // namespace
}  // namespace demo
