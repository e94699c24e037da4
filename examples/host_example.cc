// SPDX-License-Identifier: MIT
// Both sides of a host on one thread: the working side builds and updates a
// chain of two phases, the reporting side reads the active phase, fetches
// information by public id and walks every phase; one call frees it all.

#include <cstdio>

#include "vorpa.h"

namespace {

void report(Vp_ProgressCallbacks& progress) {
  std::printf("active: id %d, status %d, %d of %d\n", progress.getPhaseId(),
              progress.getPhaseStatus(), progress.getNumProcessed(), progress.getTotal());

  int count = 0;
  char** texts = nullptr;
  if (progress.getInformation(Vp_ProgressCallbacks::kId4, count, texts) && count > 0) {
    std::printf("phase 4 is on %s\n", texts[count - 1]);
    vorpa::releaseTexts(texts, count);  // the caller's
  }

  progress.initializeIteration();
  if (progress.getIterationPhase() == nullptr) return;  // empty chain
  do {
    int* ints = nullptr;
    progress.getIteratedPhaseInformation(count, ints);
    std::printf("phase %d: status %d, %d int fields\n", progress.getIteratedPhaseId(),
                progress.getIteratedPhaseStatus(), count > 0 ? count : 0);
    delete[] ints;
  } while (progress.iterateToNextPhase());
}

}  // namespace

int main() {
  Vp_ProgressCallbacks& progress = Vp_ProgressCallbacks::Instance;

  // Working side: the host allocates every phase and links the chain.
  auto* scan = new Vp_Phase(Vp_Phase::kPhase3);
  auto* hash = new Vp_Phase(Vp_Phase::kPhase4);
  scan->setNext(hash);
  progress.setStartingPhase(scan);
  progress.setLastPhase(hash);
  progress.setNumPhases();
  progress.setNumPhases();

  progress.setActivePhase(scan);
  scan->setPhaseStatus(Vp_Phase::kStatus1);
  scan->setTotal(2);
  scan->setNumProcessed(2);
  scan->addInIntFieldOfInfo(2);  // files found
  scan->setPhaseStatus(Vp_Phase::kStatus4);

  progress.setActivePhase(hash);
  hash->setPhaseStatus(Vp_Phase::kStatus1);
  hash->setTotal(2);
  char path[] = "data/a.bin";
  hash->addInStringFieldOfInfo(path);  // copied: path stays the host's
  hash->setNumProcessed(1);

  report(progress);  // reporting side

  // Frees scan, hash and their fields; Instance is ready for the next job.
  progress.clearCallbacksMemory();
  return 0;
}
