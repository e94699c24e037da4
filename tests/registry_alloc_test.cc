// SPDX-License-Identifier: MIT
// Teardown of the chain, counted through the host's global operator delete.

#include <gtest/gtest.h>

#include "alloc_hooks.h"
#include "vorpa.h"

namespace {

using alloc_hooks::Watch;

// Phases X, Y, Z on the heap, each with one int, one double and one text
// (three nodes), linked X -> Y -> Z.  A registry holds them as the host does.
class Chain : public ::testing::Test {
 protected:
  void SetUp() override {
    char text[] = "file";
    for (Vp_Phase*& p : phases_) {
      p = new Vp_Phase(Vp_Phase::kPhase1);
      p->addInIntFieldOfInfo(1);
      p->addInDoubleFieldOfInfo(2.0);
      p->addInStringFieldOfInfo(text);
      registry_.setNumPhases();
    }
    x()->setNext(y());
    y()->setNext(z());
    registry_.setStartingPhase(x());
    registry_.setLastPhase(z());
    registry_.setActivePhase(y());
  }

  Vp_Phase* x() { return phases_[0]; }
  Vp_Phase* y() { return phases_[1]; }
  Vp_Phase* z() { return phases_[2]; }

  // Frees by hand the phases a test expects to have survived.
  static void releaseByHand(Vp_Phase* p) {
    p->clearMemory();
    delete p;
  }

  static constexpr long kFreesPerPhase = 4;  // three nodes and the phase
  Vp_Phase* phases_[3] = {};
  Vp_ProgressCallbacks registry_;
};

TEST_F(Chain, TeardownFromTheHeadFreesEveryPhaseAndItsNodes) {
  Watch watch;
  EXPECT_TRUE(registry_.clearCallbacksMemory());
  watch.stop();
  EXPECT_EQ(watch.frees(), 3 * kFreesPerPhase);
  EXPECT_EQ(watch.allocations(), 0);
  EXPECT_TRUE(registry_.getNumPhases() == 0 && registry_.getStartingPhase() == nullptr &&
              registry_.getLastPhase() == nullptr && registry_.getActivePhase() == nullptr);
}

TEST_F(Chain, TeardownFromTheMiddleLeavesTheEarlierPhaseAlone) {
  registry_.setStartingPhase(y());
  Watch watch;
  EXPECT_TRUE(registry_.clearCallbacksMemory());
  watch.stop();
  EXPECT_EQ(watch.frees(), 2 * kFreesPerPhase);
  EXPECT_EQ(x()->getPhaseId(), Vp_Phase::kPhase1);
  EXPECT_EQ(x()->getNumIntInfoFields(), 1);
  EXPECT_EQ(registry_.getNumPhases(), 0);
  releaseByHand(x());  // its next link names freed Y, which the host never follows
}

TEST_F(Chain, PhasesOutsideTheChainSurvive) {
  y()->setNext(nullptr);                               // Z is now only the last phase
  Vp_Phase* active = new Vp_Phase(Vp_Phase::kPhase2);  // never linked
  registry_.setActivePhase(active);
  Watch watch;
  EXPECT_TRUE(registry_.clearCallbacksMemory());
  watch.stop();
  EXPECT_EQ(watch.frees(), 2 * kFreesPerPhase);
  EXPECT_EQ(registry_.getActivePhase(), nullptr);
  EXPECT_EQ(active->getPhaseId(), Vp_Phase::kPhase2);
  EXPECT_EQ(z()->getNumStringInfoFields(), 1);
  releaseByHand(active);
  releaseByHand(z());
}

// Next links that loop back: every distinct phase is freed exactly once.
TEST_F(Chain, TeardownOfALoopFreesEachPhaseOnce) {
  z()->setNext(y());  // X -> Y -> Z -> Y
  Watch watch;
  EXPECT_TRUE(registry_.clearCallbacksMemory());
  watch.stop();
  EXPECT_EQ(watch.frees(), 3 * kFreesPerPhase);
  EXPECT_EQ(registry_.getStartingPhase(), nullptr);
}

TEST_F(Chain, TeardownOfAPhaseLinkedToItselfFreesItOnce) {
  y()->setNext(nullptr);
  releaseByHand(y());
  releaseByHand(z());
  x()->setNext(x());  // X -> X
  registry_.setLastPhase(x());
  registry_.setActivePhase(x());
  Watch watch;
  EXPECT_TRUE(registry_.clearCallbacksMemory());
  watch.stop();
  EXPECT_EQ(watch.frees(), kFreesPerPhase);
}

TEST(Teardown, AnEmptyRegistryFreesNothing) {
  Vp_ProgressCallbacks registry;
  Watch watch;
  EXPECT_TRUE(registry.clearCallbacksMemory());
  EXPECT_EQ(watch.frees(), 0);
  EXPECT_EQ(registry.getNumPhases(), 0);
}

TEST(Teardown, LongLoopsAreFreedWhateverTheirShape) {
  for (int tail = 0; tail <= 5; ++tail) {
    for (int loop = 1; loop <= 9; ++loop) {
      SCOPED_TRACE(testing::Message() << "tail " << tail << ", loop " << loop);
      const int n = tail + loop;
      Vp_ProgressCallbacks registry;
      Vp_Phase* first = nullptr;
      Vp_Phase* previous = nullptr;
      Vp_Phase* loopStart = nullptr;
      for (int i = 0; i < n; ++i) {
        auto* p = new Vp_Phase;
        if (i == tail) loopStart = p;
        if (previous != nullptr) previous->setNext(p);
        if (first == nullptr) first = p;
        previous = p;
      }
      previous->setNext(loopStart);
      registry.setStartingPhase(first);
      Watch watch;
      registry.clearCallbacksMemory();
      watch.stop();
      EXPECT_EQ(watch.frees(), n);
    }
  }
}

// Either query; byId picks getInformation, else the cursor's.
template <class Element>
bool query(Vp_ProgressCallbacks& registry, bool byId, int& count, Element*& array) {
  return byId ? registry.getInformation(Vp_ProgressCallbacks::kId2, count, array)
              : registry.getIteratedPhaseInformation(count, array);
}

TEST(QueryAllocationFailure, AFailedCopyGivesNoCountAndNoArrayButStillFindsThePhase) {
  Vp_Phase* phase = new Vp_Phase(Vp_Phase::kPhase2);
  char text[] = "name";
  for (int i = 0; i < 3; ++i) {
    phase->addInIntFieldOfInfo(i);
    phase->addInStringFieldOfInfo(text);
  }
  Vp_ProgressCallbacks registry;
  registry.setStartingPhase(phase);
  registry.initializeIteration();
  for (bool byId : {true, false}) {
    SCOPED_TRACE(byId ? "getInformation" : "getIteratedPhaseInformation");
    int count = -7;
    int* ints = nullptr;
    bool found = false;
    {
      Watch watch(1);  // the array
      found = query(registry, byId, count, ints);
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(ints, nullptr);
    for (long failAt = 1; failAt <= 4; ++failAt) {  // the array, then each text
      SCOPED_TRACE(failAt);
      char** texts = nullptr;
      Watch watch(failAt);
      found = query(registry, byId, count, texts);
      watch.stop();
      EXPECT_TRUE(watch.failed());
      EXPECT_EQ(watch.live(), 0);
      EXPECT_TRUE(found);
      EXPECT_EQ(count, 0);
      EXPECT_EQ(texts, nullptr);
    }
  }
  registry.clearCallbacksMemory();
}

}  // namespace
