// SPDX-License-Identifier: MIT
// The smallest whole host: a worker thread runs two phases while the main
// thread reports on them, both under one mutex, since the library takes none.
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

#include "vorpa.h"

int main() {
  Vp_ProgressCallbacks& progress = Vp_ProgressCallbacks::Instance;
  Vp_Phase* phases[] = {new Vp_Phase(Vp_Phase::kPhase1), new Vp_Phase(Vp_Phase::kPhase2)};
  phases[0]->setNext(phases[1]);  // one thread so far: no lock needed yet
  progress.setStartingPhase(phases[0]);
  progress.setLastPhase(phases[1]);

  std::mutex mutex;   // from here on, every call into the library is made under it
  bool done = false;  // guarded by mutex too
  std::thread worker([&] {
    for (Vp_Phase* phase : phases) {
      for (int step = 0; step <= 100;
           ++step, std::this_thread::sleep_for(std::chrono::milliseconds(2))) {
        const std::lock_guard<std::mutex> hold(mutex);
        progress.setActivePhase(phase);
        phase->setTotal(100);
        phase->setNumProcessed(step);
        // Statuses 1 and 4 mean what the host says: here running and ended.
        phase->setPhaseStatus(step < 100 ? Vp_Phase::kStatus1 : Vp_Phase::kStatus4);
      }
    }
    const std::lock_guard<std::mutex> hold(mutex);
    done = true;
  });
  for (bool last = false; !last; std::this_thread::sleep_for(std::chrono::milliseconds(50))) {
    const std::lock_guard<std::mutex> hold(mutex);
    last = done;  // the line after it reads the final state
    std::printf("phase %d: %d of %d, status %d\n", progress.getPhaseId(),
                progress.getNumProcessed(), progress.getTotal(), progress.getPhaseStatus());
  }
  worker.join();
  progress.clearCallbacksMemory();  // frees both phases
}
