// SPDX-License-Identifier: MIT
// A host whose progress vorpa::term draws: a worker loop updates three
// phases under the mutex the view takes its snapshots under.
#include <mutex>
#include <string>
#include <thread>

#include "vorpa.h"
#include "vorpa/term.h"

int main(int argc, char** argv) {
  using vorpa::snapshot::Stage;
  const std::chrono::milliseconds step(argc > 1 ? std::stoi(argv[1]) : 20);  // a step's pause
  Vp_ProgressCallbacks& progress = Vp_ProgressCallbacks::Instance;
  Vp_Phase* parts[] = {new Vp_Phase(Vp_Phase::kPhase1), new Vp_Phase(Vp_Phase::kPhase2),
                       new Vp_Phase(Vp_Phase::kPhase3)};
  for (int i = 0; i < 2; ++i) parts[i]->setNext(parts[i + 1]);
  progress.setStartingPhase(parts[0]);
  progress.setLastPhase(parts[2]);

  vorpa::snapshot::Describer describer;  // what the phases mean: status 1 runs, 4 has ended
  describer.describe = [](const vorpa::snapshot::PhaseSnapshot& phase) {
    const Stage stage = phase.status == Vp_Phase::kStatus1   ? Stage::kRunning
                        : phase.status == Vp_Phase::kStatus4 ? Stage::kEnded
                                                             : Stage::kPending;
    return vorpa::snapshot::PhaseDescription{"part-" + std::to_string(phase.id),
                                             vorpa::snapshot::stageName(stage),
                                             stage,
                                             {"files", 0},
                                             {},
                                             {}};
  };
  std::mutex mutex;  // once the view runs, every call into the library is made under it
  vorpa::term::View view(mutex, progress, describer);
  view.installSignalHandlers();  // a resize, Ctrl-Z and Ctrl-C leave the terminal whole
  view.start();
  for (Vp_Phase* part : parts) {
    for (int done = 0; done <= 100; ++done, std::this_thread::sleep_for(step)) {
      const std::lock_guard<std::mutex> hold(mutex);
      part->setTotal(100);
      part->setNumProcessed(done);
      part->setPhaseStatus(done < 100 ? Vp_Phase::kStatus1 : Vp_Phase::kStatus4);
      if (done == 50) view.println("half of part-" + std::to_string(part->getPhaseId()) + " done");
    }
  }
  view.stop();                      // the last frame; the view's thread has ended
  progress.clearCallbacksMemory();  // frees the phases
}
