#include "operation_runner.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "byte_reader.h"
#include "info_lists.h"
#include "reference_model.h"
#include "vorpa.h"

namespace vorpa_fuzz {
namespace {

using vorpa_model::kNoPhase;
using vorpa_model::kRegistries;
using vorpa_model::kSlots;
using vorpa_model::ListKind;

// A copy-out allocates as many elements as the count names; larger counts
// (INT_MAX among them) are still stored and read, but not copied out here.
constexpr int kMaxCopyCount = 1024;
constexpr std::uint16_t kMaxTextLength = 300;

// Values near every boundary the library distinguishes: ids and statuses
// around their mapping ranges, counts around 0 and INT_MAX, text lengths
// around the cut.
constexpr int kInterestingInts[] = {0,  1,   2,   3,    4,    5,       7,           8,
                                    10, 11,  18,  19,   20,   21,      22,          -1,
                                    -2, 255, 300, 1024, 1025, INT_MAX, INT_MAX - 1, INT_MIN};
constexpr std::uint16_t kInterestingLengths[] = {0, 1, 254, 255, 256, 300};

[[noreturn]] void fail(const char* what, long long actual, long long expected) {
  std::fprintf(stderr, "vorpa fuzz: %s: the library gave %lld, the model expects %lld\n", what,
               actual, expected);
  std::abort();
}

void check(const char* what, long long actual, long long expected) {
  if (actual != expected) fail(what, actual, expected);
}

bool sameDouble(double actual, double expected) {
  if (std::isnan(actual) && std::isnan(expected)) return true;
  return std::memcmp(&actual, &expected, sizeof actual) == 0;
}

std::size_t at(int index) { return static_cast<std::size_t>(index); }

int modelCount(const vorpa_model::Phase& m, ListKind kind) {
  return visitList(kind, [&m](auto list) { return decltype(list)::modelList(m).count; });
}

// A copy-out or query result against the model's elements; frees the result.
void checkAndRelease(const char* what, int* array, const std::vector<int>& expected) {
  check(what, array != nullptr, !expected.empty());
  for (std::size_t i = 0; i < expected.size(); ++i) check(what, array[i], expected[i]);
  delete[] array;
}

void checkAndRelease(const char* what, double* array, const std::vector<double>& expected) {
  check(what, array != nullptr, !expected.empty());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (!sameDouble(array[i], expected[i])) fail(what, static_cast<long long>(i), -1);
  }
  delete[] array;
}

void checkAndRelease(const char* what, char** array, const std::vector<std::string>& expected) {
  check(what, array != nullptr, !expected.empty());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (array[i] == nullptr || expected[i] != array[i]) fail(what, static_cast<long long>(i), -1);
    delete[] array[i];
  }
  delete[] array;
}

// Outputs a query must overwrite: a count and an array the caller still owns.
template <class Element>
Element* staleArray() {
  static Element stale[1] = {};
  return stale;
}

// A query's outputs against the list of the phase expected to answer (null
// when none should).
template <class Element, class Value>
void checkQuery(const char* what, bool found, int count, Element* array,
                const vorpa_model::List<Value>* expected) {
  check(what, found, expected != nullptr);
  check(what, count, expected == nullptr ? 0 : expected->count);
  if (array == staleArray<Element>()) fail(what, 0, 1);
  checkAndRelease(what, array, expected == nullptr ? std::vector<Value>() : expected->copyOut());
}

class Session {
 public:
  Session(const std::uint8_t* data, std::size_t size) : input_(data, size) {
    registries_[0] = &Vp_ProgressCallbacks::Instance;
    registries_[1] = &ownRegistry_;
  }

  void run() {
    checkRegistry(0);  // Instance is in its zero state between inputs
    while (!input_.done()) {
      step();
      checkEverything();
    }
    for (int r = 0; r < kRegistries; ++r) clearCallbacksMemory(r);
    for (int slot = 0; slot < kSlots; ++slot) {
      if (model_.live(slot)) deletePhase(slot);
    }
    checkEverything();
  }

 private:
  enum Operation : std::uint8_t {
    kCreatePhase,
    kDeletePhase,
    kSetPhaseId,
    kSetPhaseStatus,
    kSetTotal,
    kSetNumProcessed,
    kSetNext,
    kSetParent,
    kGetCorrectPhase,
    kAddInt,
    kAddDouble,
    kAddText,
    kSetCount,
    kCopyOut,
    kReset,
    kSetAbortInfo,
    kClearMemory,
    kAssignPhase,
    kSetNumPhases,
    kSetStartingPhase,
    kSetLastPhase,
    kSetActivePhase,
    kSetIterationPhase,
    kGetInformation,
    kInitializeIteration,
    kIterateToNextPhase,
    kGetIteratedInformation,
    kClearCallbacksMemory,
    kAssignRegistry,
    kModuleMarker,
    kOperationCount
  };

  // ---- decoding -----------------------------------------------------------

  int slotArgument() { return input_.byte() % kSlots; }
  // A live slot or null; an empty slot also gives null.
  int targetArgument() {
    const int slot = input_.byte() % (kSlots + 1);
    return model_.live(slot) ? slot : kNoPhase;
  }
  int registryArgument() { return input_.byte() % kRegistries; }
  ListKind listArgument() { return static_cast<ListKind>(input_.byte() % 3); }
  int intArgument() {
    constexpr std::size_t kCount = sizeof kInterestingInts / sizeof kInterestingInts[0];
    const std::uint8_t selector = input_.byte();
    if (selector < 0xE0) return kInterestingInts[selector % kCount];
    return static_cast<int>(input_.u32());
  }
  std::string textArgument() {
    const std::uint8_t selector = input_.byte();
    const std::uint16_t length =
        (selector & 1) != 0 ? kInterestingLengths[(selector >> 1) % 6]
                            : static_cast<std::uint16_t>(input_.u16() % (kMaxTextLength + 1));
    const int seed = input_.byte();
    std::string text;
    for (int i = 0; i < length; ++i) text.push_back(static_cast<char>(1 + (seed + i * 7) % 255));
    return text;
  }

  // ---- library side helpers -------------------------------------------------

  Vp_Phase* pointerOf(int slot) const { return slot == kNoPhase ? nullptr : phases_[at(slot)]; }
  // The slot a pointer from the library names; -2 for one the host never made.
  int slotOf(const Vp_Phase* phase) const {
    if (phase == nullptr) return kNoPhase;
    for (int slot = 0; slot < kSlots; ++slot) {
      if (phases_[at(slot)] == phase) return slot;
    }
    return -2;
  }
  Vp_Phase& phase(int slot) { return *phases_[at(slot)]; }
  Vp_ProgressCallbacks& registry(int r) { return *registries_[at(r)]; }
  vorpa_model::Phase& modelPhase(int slot) { return model_.phase(slot); }
  vorpa_model::Registry& modelRegistry(int r) { return model_.registries[at(r)]; }

  // Clears every link and registry pointer to the slot, as a host does
  // before it frees a phase.
  void unlinkEverywhere(int slot) {
    for (int other = 0; other < kSlots; ++other) {
      if (!model_.live(other)) continue;
      if (modelPhase(other).next == slot) phase(other).setNext(nullptr);
      if (modelPhase(other).parent == slot) phase(other).setParentPhase(nullptr);
    }
    for (int r = 0; r < kRegistries; ++r) {
      const vorpa_model::Registry& m = modelRegistry(r);
      if (m.start == slot) registry(r).setStartingPhase(nullptr);
      if (m.last == slot) registry(r).setLastPhase(nullptr);
      if (m.active == slot) registry(r).setActivePhase(nullptr);
      if (m.cursor == slot) registry(r).setIterationPhase(nullptr);
    }
    model_.unlink(slot);
  }

  // ---- operations -----------------------------------------------------------

  void step() {
    const auto operation = static_cast<Operation>(input_.byte() % kOperationCount);
    switch (operation) {
      case kCreatePhase:
        return createPhase();
      case kDeletePhase:
        return onLivePhase([this](int slot) { deletePhase(slot); });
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
          check("getCorrectPhase", slotOf(phase(slot).getCorrectPhase()),
                model_.correctPhase(slot));
        });
      case kAddInt:
      case kAddDouble:
      case kAddText:
        return append(operation);
      case kSetCount:
        return setCount();
      case kCopyOut:
        return copyOut();
      case kReset:
        return reset();
      case kSetAbortInfo:
        return onLivePhase([this](int slot) {
          phase(slot).setAbortInfo();
          modelPhase(slot).abort();
        });
      case kClearMemory:
        return onLivePhase([this](int slot) {
          check("clearMemory result", phase(slot).clearMemory(), true);
          modelPhase(slot).clearMemory();
        });
      case kAssignPhase:
        return assignPhase();
      case kSetNumPhases: {
        const int r = registryArgument();
        registry(r).setNumPhases();
        int& count = modelRegistry(r).numPhases;
        if (count < INT_MAX) ++count;
        return;
      }
      case kSetStartingPhase:
      case kSetLastPhase:
      case kSetActivePhase:
      case kSetIterationPhase:
        return setRegistryPointer(operation);
      case kGetInformation:
        return getInformation();
      case kInitializeIteration: {
        const int r = registryArgument();
        registry(r).initializeIteration();
        modelRegistry(r).cursor = modelRegistry(r).start;
        return;
      }
      case kIterateToNextPhase:
        return iterateToNextPhase();
      case kGetIteratedInformation:
        return getIteratedInformation();
      case kClearCallbacksMemory:
        return clearCallbacksMemory(registryArgument());
      case kAssignRegistry:
        return assignRegistry();
      case kModuleMarker:
        check("module marker", KELMORAN_OBRIX_INTERNAL_vorpa(), 1);
        return;
      case kOperationCount:
        break;
    }
  }

  // Runs the operation on the phase in the slot the input names, if any.
  template <class Action>
  void onLivePhase(Action action) {
    const int slot = slotArgument();
    if (model_.live(slot)) action(slot);
  }

  void createPhase() {
    const int slot = slotArgument();
    if (model_.live(slot)) return;
    const bool defaultId = input_.byte() % 4 == 0;
    const int id = defaultId ? Vp_Phase::kPhaseDefault : intArgument();
    phases_[at(slot)] = defaultId ? new Vp_Phase() : new Vp_Phase(static_cast<Vp_Phase::Enum>(id));
    model_.phases[at(slot)].emplace(id);
  }

  void deletePhase(int slot) {
    unlinkEverywhere(slot);
    check("clearMemory result", phase(slot).clearMemory(), true);
    delete phases_[at(slot)];
    phases_[at(slot)] = nullptr;
    model_.phases[at(slot)].reset();
  }

  void setValue(Operation operation) {
    onLivePhase([this, operation](int slot) {
      const int value = intArgument();
      Vp_Phase& p = phase(slot);
      vorpa_model::Phase& m = modelPhase(slot);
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
      const int target = targetArgument();
      if (operation == kSetNext) {
        phase(slot).setNext(pointerOf(target));
        modelPhase(slot).next = target;
      } else {
        phase(slot).setParentPhase(pointerOf(target));
        modelPhase(slot).parent = target;
      }
    });
  }

  void append(Operation operation) {
    onLivePhase([this, operation](int slot) {
      if (operation == kAddInt) {
        const int value = intArgument();
        phase(slot).addInIntFieldOfInfo(value);
        modelPhase(slot).ints.append(value);
      } else if (operation == kAddDouble) {
        const double value = input_.f64();
        phase(slot).addInDoubleFieldOfInfo(value);
        modelPhase(slot).doubles.append(value);
      } else {
        const std::string text = textArgument();
        std::vector<char> buffer(text.c_str(), text.c_str() + text.size() + 1);
        phase(slot).addInStringFieldOfInfo(buffer.data());
        if (text != buffer.data()) fail("addInStringFieldOfInfo wrote to the caller's text", 1, 0);
        modelPhase(slot).texts.append(text.substr(0, vorpa_model::kMaxTextLength));
      }
    });
  }

  void setCount() {
    onLivePhase([this](int slot) {
      const ListKind kind = listArgument();
      const int count = intArgument();
      vorpa_model::Phase& m = modelPhase(slot);
      if (kind == ListKind::kInt) {
        phase(slot).setNumIntInfoFields(count);
        m.ints.setCount(count);
      } else if (kind == ListKind::kDouble) {
        phase(slot).setNumDoubleInfoFields(count);
        m.doubles.setCount(count);
      } else {
        phase(slot).setNumStringInfoFields(count);
        m.texts.setCount(count);
      }
    });
  }

  void copyOut() {
    onLivePhase([this](int slot) {
      const ListKind kind = listArgument();
      const vorpa_model::Phase& m = modelPhase(slot);
      if (modelCount(m, kind) > kMaxCopyCount) return;
      if (kind == ListKind::kInt) {
        checkAndRelease("getIntFieldsOfInfo", phase(slot).getIntFieldsOfInfo(), m.ints.copyOut());
      } else if (kind == ListKind::kDouble) {
        checkAndRelease("getDoubleFieldsOfInfo", phase(slot).getDoubleFieldsOfInfo(),
                        m.doubles.copyOut());
      } else {
        checkAndRelease("getStringFieldsOfInfo", phase(slot).getStringFieldsOfInfo(),
                        m.texts.copyOut());
      }
    });
  }

  void reset() {
    onLivePhase([this](int slot) {
      const ListKind kind = listArgument();
      if (kind == ListKind::kInt) {
        phase(slot).resetIntFieldsOfInfo();
        modelPhase(slot).resetInts();
      } else if (kind == ListKind::kDouble) {
        phase(slot).resetDoubleFieldsOfInfo();
        modelPhase(slot).doubles.empty();
      } else {
        phase(slot).resetStringFieldsOfInfo();
        modelPhase(slot).texts.empty();
      }
    });
  }

  // Only phases without nodes are copied: a copy shares its source's nodes,
  // and a destination's own nodes would be lost.
  void assignPhase() {
    const int target = slotArgument();
    const int source = slotArgument();
    if (!model_.live(target) || !model_.live(source)) return;
    if (modelPhase(target).hasNodes() || modelPhase(source).hasNodes()) return;
    Vp_Phase& result = (phase(target) = phase(source));
    check("Vp_Phase::operator= result", &result == phases_[at(target)], true);
    modelPhase(target) = vorpa_model::Phase(modelPhase(source));
  }

  void setRegistryPointer(Operation operation) {
    const int r = registryArgument();
    const int target = targetArgument();
    vorpa_model::Registry& m = modelRegistry(r);
    if (operation == kSetStartingPhase) {
      registry(r).setStartingPhase(pointerOf(target));
      m.start = target;
    } else if (operation == kSetLastPhase) {
      registry(r).setLastPhase(pointerOf(target));
      m.last = target;
    } else if (operation == kSetActivePhase) {
      registry(r).setActivePhase(pointerOf(target));
      m.active = target;
    } else {
      registry(r).setIterationPhase(pointerOf(target));
      m.cursor = target;
    }
  }

  // Runs query(count, array) for the list the input names and checks it
  // against the list of the phase in `answering` (kNoPhase: none answers).
  template <class Query>
  void runQuery(const char* what, int answering, Query query) {
    const ListKind kind = listArgument();
    const vorpa_model::Phase* m = answering == kNoPhase ? nullptr : &modelPhase(answering);
    if (m != nullptr && modelCount(*m, kind) > kMaxCopyCount) return;
    int count = 12345;
    if (kind == ListKind::kInt) {
      int* array = staleArray<int>();
      const bool found = query(count, array);
      checkQuery(what, found, count, array, m == nullptr ? nullptr : &m->ints);
    } else if (kind == ListKind::kDouble) {
      double* array = staleArray<double>();
      const bool found = query(count, array);
      checkQuery(what, found, count, array, m == nullptr ? nullptr : &m->doubles);
    } else {
      char** array = staleArray<char*>();
      const bool found = query(count, array);
      checkQuery(what, found, count, array, m == nullptr ? nullptr : &m->texts);
    }
  }

  void getInformation() {
    const int r = registryArgument();
    const int id = intArgument();
    runQuery("getInformation", model_.findByPublicId(modelRegistry(r), id),
             [this, r, id](int& count, auto*& array) {
               return registry(r).getInformation(static_cast<Vp_ProgressCallbacks::Id>(id), count,
                                                 array);
             });
  }

  void getIteratedInformation() {
    const int r = registryArgument();
    runQuery("getIteratedPhaseInformation", modelRegistry(r).cursor,
             [this, r](int& count, auto*& array) {
               return registry(r).getIteratedPhaseInformation(count, array);
             });
  }

  void iterateToNextPhase() {
    const int r = registryArgument();
    int& cursor = modelRegistry(r).cursor;
    const bool expected = cursor != kNoPhase && (cursor = modelPhase(cursor).next) != kNoPhase;
    check("iterateToNextPhase", registry(r).iterateToNextPhase(), expected);
  }

  // The chain's phases are freed by the library; links and registry
  // pointers elsewhere that named them are cleared afterwards.
  void clearCallbacksMemory(int r) {
    const std::vector<int> chain = model_.chainFrom(modelRegistry(r).start);
    check("clearCallbacksMemory result", registry(r).clearCallbacksMemory(), true);
    modelRegistry(r) = vorpa_model::Registry();
    for (int slot : chain) {
      phases_[at(slot)] = nullptr;
      model_.phases[at(slot)].reset();
    }
    for (int slot : chain) unlinkEverywhere(slot);
  }

  void assignRegistry() {
    const int target = registryArgument();
    const int source = registryArgument();
    Vp_ProgressCallbacks& result = (registry(target) = registry(source));
    check("Vp_ProgressCallbacks::operator= result", &result == registries_[at(target)], true);
    modelRegistry(target) = vorpa_model::Registry(modelRegistry(source));
  }

  // ---- state checks ---------------------------------------------------------

  void checkEverything() {
    for (int slot = 0; slot < kSlots; ++slot) {
      if (model_.live(slot)) checkPhase(slot);
    }
    for (int r = 0; r < kRegistries; ++r) checkRegistry(r);
  }

  void checkPhase(int slot) {
    Vp_Phase& p = phase(slot);
    const vorpa_model::Phase& m = modelPhase(slot);
    check("getPhaseId", p.getPhaseId(), m.id);
    check("getPhaseStatus", p.getPhaseStatus(), m.status);
    check("getTotal", p.getTotal(), m.total);
    check("getNumProcessed", p.getNumProcessed(), m.processed);
    check("getNext", slotOf(p.getNext()), m.next);
    check("getParentPhase", slotOf(p.getParentPhase()), m.parent);
    check("getNumIntInfoFields", p.getNumIntInfoFields(), m.ints.count);
    check("getNumDoubleInfoFields", p.getNumDoubleInfoFields(), m.doubles.count);
    check("getNumStringInfoFields", p.getNumStringInfoFields(), m.texts.count);
  }

  void checkRegistry(int r) {
    Vp_ProgressCallbacks& lib = registry(r);
    const vorpa_model::Registry& m = modelRegistry(r);
    check("getNumPhases", lib.getNumPhases(), m.numPhases);
    check("getStartingPhase", slotOf(lib.getStartingPhase()), m.start);
    check("getLastPhase", slotOf(lib.getLastPhase()), m.last);
    check("getActivePhase", slotOf(lib.getActivePhase()), m.active);
    check("getIterationPhase", slotOf(lib.getIterationPhase()), m.cursor);
    const vorpa_model::Phase* active = m.active == kNoPhase ? nullptr : &modelPhase(m.active);
    check("registry getTotal", lib.getTotal(), active == nullptr ? -1 : active->total);
    check("registry getNumProcessed", lib.getNumProcessed(),
          active == nullptr ? -1 : active->processed);
    check("registry getPhaseStatus", lib.getPhaseStatus(),
          vorpa_model::publicStatus(active == nullptr ? 5 : active->status));
    check("registry getPhaseId", lib.getPhaseId(),
          vorpa_model::publicId(active == nullptr ? 21 : active->id));
    const vorpa_model::Phase* cursor = m.cursor == kNoPhase ? nullptr : &modelPhase(m.cursor);
    check("getIteratedPhaseStatus", lib.getIteratedPhaseStatus(),
          vorpa_model::publicStatus(cursor == nullptr ? 5 : cursor->status));
    check("getIteratedPhaseId", lib.getIteratedPhaseId(),
          vorpa_model::publicId(cursor == nullptr ? 21 : cursor->id));
  }

  ByteReader input_;
  vorpa_model::World model_;
  Vp_Phase* phases_[kSlots] = {};
  Vp_ProgressCallbacks ownRegistry_;
  Vp_ProgressCallbacks* registries_[kRegistries] = {};
};

}  // namespace

void runOperations(const std::uint8_t* data, std::size_t size) { Session(data, size).run(); }

}  // namespace vorpa_fuzz
