// SPDX-License-Identifier: MIT
// A bar for a loop, and the same job on /metrics, with nothing to describe.
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "vorpa/job.h"
#include "vorpa/term.h"
#include "vorpa/watch/server.h"

int main(int argc, char** argv) {
  vorpa::Job job;
  auto metrics = vorpa::watch::Server::started(job.feed(),
                                               {"127.0.0.1", argc > 1 ? std::atoi(argv[1]) : 9464});
  vorpa::term::RunningView bars(job.feed());
  for (int file : vorpa::track(job, "copy", std::vector<int>(300), vorpa::Unit::items("files")))
    std::this_thread::sleep_for(std::chrono::milliseconds(10 + file));
  job.succeed();
}
