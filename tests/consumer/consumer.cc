// SPDX-License-Identifier: MIT
// Fills Instance with a chain, queries it and tears it down, as a host
// linked against an installed vorpa would.  Exits non-zero on any surprise.

#include <cstdio>
#include <cstring>

#include "vorpa.h"

namespace {

// Builds a two-phase chain in the shared Instance, reads it back through the registry's counters,
// text query and walk, then tears it down. Each check goes through expect(), which prints a
// failure and adds it to this count, so later checks still run and main() can turn the total into
// the exit code.
int failures = 0;

void expect(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "consumer: %s\n", what);
    ++failures;
  }
}

}  // namespace

int main() {
  Vp_ProgressCallbacks& progress = Vp_ProgressCallbacks::Instance;
  expect(progress.getNumPhases() == 0 && progress.getStartingPhase() == nullptr,
         "Instance starts in the zero state");

  Vp_Phase* scan = new Vp_Phase(Vp_Phase::kPhase3);
  Vp_Phase* hash = new Vp_Phase(Vp_Phase::kPhase12);
  scan->setNext(hash);
  hash->setParentPhase(scan);
  progress.setStartingPhase(scan);
  progress.setLastPhase(hash);
  progress.setActivePhase(hash);
  progress.setNumPhases();
  progress.setNumPhases();
  hash->setTotal(8);
  hash->setNumProcessed(5);
  hash->addInDoubleFieldOfInfo(12.5);
  char path[] = "data/file.bin";
  hash->addInStringFieldOfInfo(path);

  expect(progress.getTotal() == 8 && progress.getNumProcessed() == 5, "active phase counters");
  expect(progress.getPhaseId() == Vp_ProgressCallbacks::kId10, "public id of internal id 12");
  expect(hash->getCorrectPhase() == scan, "nearest ancestor");

  int count = 0;
  char** texts = nullptr;
  // The order of the conditions matters: texts[0] is read only once the query has succeeded and
  // reported one element.
  expect(progress.getInformation(Vp_ProgressCallbacks::kId10, count, texts) && count == 1 &&
             std::strcmp(texts[0], "data/file.bin") == 0,
         "text information by public id");
  // The copied texts belong to the caller, and the release needs the count to reach each of them.
  vorpa::releaseTexts(texts, count);

  int visited = 0;
  progress.initializeIteration();
  // initializeIteration() already stands on the first phase, so the body runs before the first
  // step: scan makes 1, hash makes 2, then the step fails.
  if (progress.getIterationPhase() != nullptr) {
    do {
      ++visited;
    } while (progress.iterateToNextPhase());
  }
  expect(visited == 2, "the walk visits both phases");

  expect(progress.clearCallbacksMemory() && progress.getNumPhases() == 0 &&
             progress.getStartingPhase() == nullptr,
         "teardown");
  expect(KELMORAN_OBRIX_INTERNAL_vorpa() == 1, "module marker");
  if (failures == 0) std::puts("consumer: ok");
  return failures == 0 ? 0 : 1;
}
