// SPDX-License-Identifier: MIT
// A host whose progress vorpa::term draws: a worker loop updates three
// phases under the mutex the view takes its snapshots under.  Optional
// argument: milliseconds a step (default 20).
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "vorpa.h"
#include "vorpa/term.h"

int main(int argc, char** argv) {
  using vorpa::snapshot::Stage;
  const std::chrono::milliseconds step(argc > 1 ? std::atoi(argv[1]) : 20);
  std::mutex mutex;  // every call into the library is made under it once the view runs
  Vp_ProgressCallbacks& progress = Vp_ProgressCallbacks::Instance;
  Vp_Phase* parts[] = {new Vp_Phase(Vp_Phase::kPhase1), new Vp_Phase(Vp_Phase::kPhase2),
                       new Vp_Phase(Vp_Phase::kPhase3)};
  parts[0]->setNext(parts[1]);
  parts[1]->setNext(parts[2]);
  progress.setStartingPhase(parts[0]);
  progress.setLastPhase(parts[2]);

  vorpa::snapshot::Describer describer;  // what the phases mean: status 1 runs, 4 is done
  describer.describe = [](const vorpa::snapshot::PhaseSnapshot& phase) {
    vorpa::snapshot::PhaseDescription description;
    description.name = "part-" + std::to_string(phase.id);
    description.stage = phase.status == 1   ? Stage::kRunning
                        : phase.status == 4 ? Stage::kEnded
                                            : Stage::kPending;
    description.state = vorpa::snapshot::stageName(description.stage);
    description.unit = {"files", 0};
    return description;
  };
  vorpa::term::View view(mutex, progress, describer);
  view.installSignalHandlers();  // a resize, Ctrl-Z and Ctrl-C leave the terminal whole
  view.start();
  for (Vp_Phase* part : parts) {
    for (int done = 0; done <= 100; ++done) {
      {
        const std::lock_guard<std::mutex> hold(mutex);
        part->setTotal(100);
        part->setNumProcessed(done);
        part->setPhaseStatus(done < 100 ? Vp_Phase::kStatus1 : Vp_Phase::kStatus4);
      }
      if (done == 50) view.println("half of part-" + std::to_string(part->getPhaseId()) + " done");
      std::this_thread::sleep_for(step);
    }
  }
  view.stop();                      // the last frame; the view's thread has ended
  progress.clearCallbacksMemory();  // frees the three phases
}
