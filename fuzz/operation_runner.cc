// SPDX-License-Identifier: MIT
#include "operation_runner.h"

#include <climits>
#include <string>
#include <utility>

#include "answer_checks.h"
#include "info_lists.h"
#include "operation_decoder.h"
#include "paired_state.h"
#include "reference_model.h"
#include "vorpa.h"

namespace vorpa_fuzz {
namespace {

using vorpa_model::kNoPhase;
using vorpa_model::kRegistries;
using vorpa_model::kSlots;
using vorpa_model::ListKind;

// Runs each decoded operation on the library and on the model, and checks
// every answer.  Of two phases that share nodes after a copy assignment,
// only the keeper gets information operations (its sharer is skipped as if
// the slot were empty), and a sharer is taken out of a chain before that
// chain's teardown and freed without clearMemory (see PairedState).
class Session {
 public:
  Session(const std::uint8_t* data, std::size_t size) : input_(data, size) {}

  void run() {
    checkRegistry(state_, 0);  // Instance is in its zero state between inputs
    while (!input_.done()) {
      step();
      checkEverything(state_);
    }
    for (int r = 0; r < kRegistries; ++r) state_.clearCallbacksMemory(r);
    for (int slot = 0; slot < kSlots; ++slot) {
      if (state_.live(slot)) state_.destroy(slot);
    }
    checkEverything(state_);
  }

 private:
  void step() {
    const Operation operation = input_.operation();
    switch (operation) {
      case kCreatePhase:
        return createPhase();
      case kDeletePhase:
        return onLivePhase([this](int slot) { state_.destroy(slot); });
      case kSetPhaseId:
      case kSetPhaseStatus:
      case kSetTotal:
      case kSetNumProcessed:
        return setValue(operation);
      case kSetNext:
      case kSetParent:
        return setLink(operation);
      case kGetCorrectPhase:
        return onLivePhase([this](int slot) {
          check("getCorrectPhase", state_.slotOf(state_.phase(slot).getCorrectPhase()),
                state_.model().correctPhase(slot));
        });
      case kAddInt:
      case kAddDouble:
      case kAddText:
        return append(appendedList(operation));
      case kSetCount:
        return setCount();
      case kCopyOut:
        return copyOut();
      case kReset:
        return reset();
      case kSetAbortInfo:
        return onKeeper([this](int slot) {
          state_.phase(slot).setAbortInfo();
          state_.modelPhase(slot).abort();
        });
      case kClearMemory:
        return onKeeper([this](int slot) {
          checkBool("clearMemory result", state_.phase(slot).clearMemory(), true);
          state_.modelPhase(slot).clearMemory();
        });
      case kAssignPhase:
        return assignPhase();
      case kSetNumPhases:
        return setNumPhases();
      case kSetStartingPhase:
      case kSetLastPhase:
      case kSetActivePhase:
      case kSetIterationPhase:
        return setRegistryPointer(operation);
      case kGetInformation:
        return getInformation();
      case kInitializeIteration: {
        const int r = input_.registry();
        state_.registry(r).initializeIteration();
        state_.modelRegistry(r).cursor = state_.modelRegistry(r).start;
        return;
      }
      case kIterateToNextPhase:
        return iterateToNextPhase();
      case kGetIteratedInformation:
        return getIteratedInformation();
      case kClearCallbacksMemory:
        return state_.clearCallbacksMemory(input_.registry());
      case kAssignRegistry:
        return assignRegistry();
      case kModuleMarker:
        check("module marker", KELMORAN_OBRIX_INTERNAL_vorpa(), 1);
        return;
      case kOperationCount:
        break;
    }
  }

  // Runs the action on the phase in the slot the input names, if any.
  template <class Action>
  void onLivePhase(Action action) {
    const int slot = input_.slot();
    if (state_.live(slot)) action(slot);
  }

  // As onLivePhase, for an information operation: a phase that only shares
  // its nodes is passed over.
  template <class Action>
  void onKeeper(Action action) {
    const int slot = input_.slot();
    if (state_.keeper(slot)) action(slot);
  }

  // A live slot or null; an empty slot also gives null.
  int linkTarget() {
    const int slot = input_.slotOrNull();
    return state_.live(slot) ? slot : kNoPhase;
  }

  void createPhase() {
    const int slot = input_.slot();
    if (state_.live(slot)) return;
    const bool defaultId = input_.oneInFour();
    state_.create(slot, defaultId, defaultId ? Vp_Phase::kPhaseDefault : input_.intValue());
  }

  void setValue(Operation operation) {
    onLivePhase([this, operation](int slot) {
      const int value = input_.intValue();
      Vp_Phase& p = state_.phase(slot);
      vorpa_model::Phase& m = state_.modelPhase(slot);
      if (operation == kSetPhaseId) {
        p.setPhaseId(static_cast<Vp_Phase::Enum>(value));
        m.id = value;
      } else if (operation == kSetPhaseStatus) {
        p.setPhaseStatus(static_cast<Vp_Phase::Status>(value));
        m.status = value;
      } else if (operation == kSetTotal) {
        p.setTotal(value);
        m.total = value;
      } else {
        p.setNumProcessed(value);
        m.processed = value;
      }
    });
  }

  void setLink(Operation operation) {
    onLivePhase([this, operation](int slot) {
      const int target = linkTarget();
      if (operation == kSetNext) {
        state_.phase(slot).setNext(state_.pointerOf(target));
        state_.modelPhase(slot).next = target;
      } else {
        state_.phase(slot).setParentPhase(state_.pointerOf(target));
        state_.modelPhase(slot).parent = target;
      }
    });
  }

  void append(ListKind kind) {
    onKeeper([this, kind](int slot) {
      visitList(kind, [this, slot](auto list) {
        using List = decltype(list);
        typename List::Value value = input_.fieldValue(list);
        if (!List::add(state_.phase(slot), value))
          fail(List::kName, "an append wrote to its argument");
        List::modelList(state_.modelPhase(slot)).append(std::move(value));
      });
    });
  }

  void setCount() {
    onKeeper([this](int slot) {
      const ListKind kind = input_.list();
      const int count = input_.intValue();
      visitList(kind, [this, slot, count](auto list) {
        using List = decltype(list);
        List::setCount(state_.phase(slot), count);
        List::modelList(state_.modelPhase(slot)).setCount(count);
      });
    });
  }

  void copyOut() {
    onKeeper([this](int slot) {
      visitList(input_.list(), [this, slot](auto list) {
        using List = decltype(list);
        const vorpa_model::List<typename List::Value>& expected =
            List::modelList(state_.modelPhase(slot));
        if (expected.count > kMaxCopyCount) return;
        checkCopyAndRelease<List>(List::kCopyOut, List::copy(state_.phase(slot)), expected);
      });
    });
  }

  void reset() {
    onKeeper([this](int slot) {
      visitList(input_.list(), [this, slot](auto list) {
        using List = decltype(list);
        List::reset(state_.phase(slot));
        List::resetModel(state_.modelPhase(slot));
      });
    });
  }

  // target = source, with nodes in either.  The target's own nodes are
  // freed first, or nothing would be left to free them; the input then
  // chooses which of the two keeps the source's nodes, and the model marks
  // the other as sharing them.  A source that only shares makes the target
  // share as well.
  void assignPhase() {
    const int target = input_.slot();
    const int source = input_.slot();
    const bool targetKeeps = input_.choice();
    if (!state_.live(target) || !state_.live(source)) return;
    if (target != source && state_.keeper(target) && state_.modelPhase(target).hasNodes()) {
      checkBool("clearMemory result", state_.phase(target).clearMemory(), true);
      state_.modelPhase(target).clearMemory();
    }
    Vp_Phase& result = (state_.phase(target) = state_.phase(source));
    checkBool("Vp_Phase::operator= result", &result == state_.pointerOf(target), true);
    state_.model().assign(target, source, targetKeeps);
    // Every list head and count the copy took shows in the lists of the one
    // that keeps them (both keep, when nothing is shared).
    for (int slot : {target, source}) {
      if (state_.keeper(slot)) checkLists(state_, slot);
    }
  }

  void setNumPhases() {
    const int r = input_.registry();
    state_.registry(r).setNumPhases();
    int& count = state_.modelRegistry(r).numPhases;
    if (count < INT_MAX) ++count;
  }

  void setRegistryPointer(Operation operation) {
    const int r = input_.registry();
    const int target = linkTarget();
    Vp_ProgressCallbacks& lib = state_.registry(r);
    vorpa_model::Registry& m = state_.modelRegistry(r);
    Vp_Phase* pointer = state_.pointerOf(target);
    if (operation == kSetStartingPhase) {
      lib.setStartingPhase(pointer);
      m.start = target;
    } else if (operation == kSetLastPhase) {
      lib.setLastPhase(pointer);
      m.last = target;
    } else if (operation == kSetActivePhase) {
      lib.setActivePhase(pointer);
      m.active = target;
    } else {
      lib.setIterationPhase(pointer);
      m.cursor = target;
    }
  }

  // Runs query(count, array) for the list the input names and checks it
  // against the list of the phase in `answering` (kNoPhase: none answers).
  // A query that a sharing phase would answer is not made: it would copy
  // out a list that is not the phase's own.
  template <class Query>
  void runQuery(const char* what, int answering, Query query) {
    const ListKind kind = input_.list();
    if (answering != kNoPhase && !state_.keeper(answering)) return;
    const vorpa_model::Phase* m = answering == kNoPhase ? nullptr : &state_.modelPhase(answering);
    visitList(kind, [what, m, &query](auto list) {
      using List = decltype(list);
      const vorpa_model::List<typename List::Value>* expected =
          m == nullptr ? nullptr : &List::modelList(*m);
      if (expected != nullptr && expected->count > kMaxCopyCount) return;
      int count = 12345;
      typename List::Element* array = staleArray<typename List::Element>();
      const bool found = query(count, array);
      checkQuery<List>(what, found, count, array, expected);
    });
  }

  void getInformation() {
    const int r = input_.registry();
    const int id = input_.intValue();
    runQuery("getInformation", state_.model().findByPublicId(state_.modelRegistry(r), id),
             [this, r, id](int& count, auto*& array) {
               return state_.registry(r).getInformation(static_cast<Vp_ProgressCallbacks::Id>(id),
                                                        count, array);
             });
  }

  void getIteratedInformation() {
    const int r = input_.registry();
    runQuery("getIteratedPhaseInformation", state_.modelRegistry(r).cursor,
             [this, r](int& count, auto*& array) {
               return state_.registry(r).getIteratedPhaseInformation(count, array);
             });
  }

  void iterateToNextPhase() {
    const int r = input_.registry();
    int& cursor = state_.modelRegistry(r).cursor;
    const bool expected =
        cursor != kNoPhase && (cursor = state_.modelPhase(cursor).next) != kNoPhase;
    checkBool("iterateToNextPhase", state_.registry(r).iterateToNextPhase(), expected);
  }

  void assignRegistry() {
    const int target = input_.registry();
    const int source = input_.registry();
    Vp_ProgressCallbacks& result = (state_.registry(target) = state_.registry(source));
    checkBool("Vp_ProgressCallbacks::operator= result", &result == &state_.registry(target), true);
    state_.modelRegistry(target) = vorpa_model::Registry(state_.modelRegistry(source));
  }

  OperationDecoder input_;
  PairedState state_;
};

}  // namespace

void runOperations(const std::uint8_t* data, std::size_t size) { Session(data, size).run(); }

}  // namespace vorpa_fuzz
