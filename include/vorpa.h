// SPDX-License-Identifier: MIT
// vorpa: progress state of a long operation that runs in phases.
//
// The host's working side allocates Vp_Phase records with its own global
// operator new, links them into a chain and keeps them up to date; its
// reporting side reads them through the registry.  The library does no I/O,
// starts no threads and takes no locks: the host makes every call into it
// from one thread at a time, usually by holding one std::mutex around each
// update on the working side and each read on the reporting side.
//
// The names below (kPhase0.., kStatus0.., Vp_ProgressCallbacks) are part of
// the binary interface and stay; docs/interface-guide.md says what they
// mean.
//
// This header compiles as C++11 and later.  The layout of every class below
// is part of the binary interface: do not reorder or add data members.

#ifndef VORPA_VORPA_H_
#define VORPA_VORPA_H_

// Marks what the shared library exports.  Empty for compilers that are
// neither GCC nor Clang (MSVC among them): the header compiles there, but
// nothing is exported from a DLL, and no such build is tested.
#if defined(__GNUC__) || defined(__clang__)
#define VORPA_EXPORT __attribute__((visibility("default")))
#else
#define VORPA_EXPORT
#endif

extern "C" {
// Identifies the module.  Returns 1 on every call and touches no state.
VORPA_EXPORT int KELMORAN_OBRIX_INTERNAL_vorpa() noexcept;
}

namespace vorpa {
namespace internal {
struct PhaseAccess;     // the library's own access to a phase's members
struct RegistryAccess;  // the library's own access to a registry's members
}  // namespace internal

// Frees a text array that a copy-out or a query handed over: each of its
// first count texts, then the array.  Does nothing for a null array.
// REQUIRES: texts came from one of the library's text copy-outs, and count
// is the count that came with it.
inline void releaseTexts(char** texts, int count) noexcept {
  if (texts == nullptr) return;
  for (int i = 0; i < count; ++i) delete[] texts[i];
  delete[] texts;
}
}  // namespace vorpa

// Nodes of a phase's information lists.  They live inside the library and
// never cross its boundary.
class Vp_IntInfoNode;
class Vp_DoubleInfoNode;
class Vp_StringInfoNode;

// One phase of a long operation: its internal id, status, total, processed
// count, next and parent links, and three append-only information lists.
//
// The host allocates a phase with new and owns it, except that a phase in a
// registry's chain is destroyed and freed by that registry's teardown.  A
// phase never owns the phases its links point to.  The destructor only
// writes the initial values back and releases nothing.
class VORPA_EXPORT Vp_Phase {
 public:
  // Internal phase id: the working side's name for a phase.  Any 32-bit
  // value may be stored; 21 is the default.  The reporting side reads it as
  // a public id (Vp_ProgressCallbacks::Id); give a phase it must find by id
  // one of 1..7 or 11..20, unique in the chain, since 8..10 share one.
  enum Enum : int {
    kPhase0 = 0,
    kPhase1 = 1,
    kPhase2 = 2,
    kPhase3 = 3,
    kPhase4 = 4,
    kPhase5 = 5,
    kPhase6 = 6,
    kPhase7 = 7,
    kPhase8 = 8,
    kPhase9 = 9,
    kPhase10 = 10,
    kPhase11 = 11,
    kPhase12 = 12,
    kPhase13 = 13,
    kPhase14 = 14,
    kPhase15 = 15,
    kPhase16 = 16,
    kPhase17 = 17,
    kPhase18 = 18,
    kPhase19 = 19,
    kPhase20 = 20,
    kPhaseDefault = 21
  };

  // Phase status.  Any 32-bit value may be stored.  getCorrectPhase() passes
  // over ancestors in kStatusPassedOver; setAbortInfo() writes kStatusAborted;
  // every phase starts in kStatusInitial.  kStatus0, kStatus1 and kStatus4
  // mean what the host says they mean (vorpa-demo: 1 running, 4 finished);
  // the reporting side sees 0..4 as they are and anything else as 5.
  enum Status : int {
    kStatus0 = 0,
    kStatus1 = 1,
    kStatusPassedOver = 2,
    kStatusAborted = 3,
    kStatus4 = 4,
    kStatusInitial = 5
  };

  // A phase with the given id, status kStatusInitial, total, processed count
  // and information counts -1, no links and empty lists.  Allocates nothing.
  explicit Vp_Phase(Enum id = kPhaseDefault) noexcept;

  // Writes the initial values of a default-constructed phase back.  Releases
  // neither information nodes nor linked phases: call clearMemory() first.
  ~Vp_Phase() noexcept;

  // Copies every data member unchanged, list heads and links included; no
  // node is duplicated.  Afterwards only one of the two phases may use the
  // information operations or be in a registry's chain at teardown.
  Vp_Phase& operator=(const Vp_Phase& other) noexcept;

  // Plain accessors: each setter stores its argument unchanged (null
  // included for links) and touches no other member.  Only getPhaseId() and
  // getPhaseStatus() are const; the other getters are not and cannot become
  // so (constness is in the mangled name): a reporting side holds phases as
  // Vp_Phase*, not through a const Vp_Phase&.  Total and
  // processed count are 32-bit (-1: never set): a host counting bytes
  // counts them in a unit that fits, KiB or larger.
  Enum getPhaseId() const noexcept;
  void setPhaseId(Enum id) noexcept;
  Status getPhaseStatus() const noexcept;
  void setPhaseStatus(Status status) noexcept;
  int getTotal() noexcept;
  void setTotal(int total) noexcept;
  int getNumProcessed() noexcept;
  void setNumProcessed(int processed) noexcept;
  Vp_Phase* getNext() noexcept;
  void setNext(Vp_Phase* next) noexcept;
  Vp_Phase* getParentPhase() noexcept;
  void setParentPhase(Vp_Phase* parent) noexcept;

  // Returns the nearest ancestor, starting at the parent phase, whose status
  // is not kStatusPassedOver, or null when there is none.  This phase's own
  // status plays no part.  If the parent links loop back, every ancestor is
  // still considered and the search ends; an ancestor on the loop may be
  // looked at more than once before the loop is seen.
  // REQUIRES: every ancestor is alive.
  Vp_Phase* getCorrectPhase() noexcept;

  // ---- Information lists ------------------------------------------------
  //
  // Each list (ints, doubles, texts) has a count beside it: -1 when the list
  // was never written, 0 when a reset emptied it, n when it holds n fields.
  // Fields keep the order in which they were appended.  The nodes belong to
  // the phase and never leave the library.

  // Return the list's count unchanged.
  int getNumIntInfoFields() noexcept;
  int getNumDoubleInfoFields() noexcept;
  int getNumStringInfoFields() noexcept;

  // Change the list's count alone, by the count rule: a positive argument
  // becomes the list's count; otherwise a positive list count grows by one
  // (staying at INT_MAX), and -1 or 0 becomes 1.  No node is added or removed.
  void setNumIntInfoFields(int count) noexcept;
  void setNumDoubleInfoFields(int count) noexcept;
  void setNumStringInfoFields(int count) noexcept;

  // Append one field and raise the count as setNum...InfoFields(0) would.
  // If memory for the node runs out, nothing changes.
  void addInIntFieldOfInfo(int value) noexcept;
  void addInDoubleFieldOfInfo(double value) noexcept;
  // Stores a copy of text; a text longer than 255 characters is cut to its
  // first 255.  The caller keeps its text, which is only read: the library
  // never writes through the pointer, so const_cast<char*>(s.c_str()) and
  // const_cast<char*>("literal") are safe to pass.
  // REQUIRES: text points to a NUL-terminated string.
  void addInStringFieldOfInfo(char* text) noexcept;

  // Return a new array with exactly as many elements as the list's count,
  // in list order, or null when the count is 0 or less or memory runs out.
  // Should the count exceed the number of fields, the remaining elements
  // are 0 (0.0).  Caller should delete[] the result.
  int* getIntFieldsOfInfo() noexcept;
  double* getDoubleFieldsOfInfo() noexcept;
  // As above, each element a new copy of one text (an empty text for an
  // element that no field fills).  Caller should delete[] every text, then
  // the array, as vorpa::releaseTexts() does.  On failure nothing is left
  // allocated.
  char** getStringFieldsOfInfo() noexcept;

  // Free the list's nodes.  The double and text lists are left empty (count
  // 0); the int list is refilled with -1, the total and the processed count
  // as they stand (count 3).  Should memory run out, the int list holds
  // as many of those three, in order, as could be stored.
  void resetIntFieldsOfInfo() noexcept;
  void resetDoubleFieldsOfInfo() noexcept;
  void resetStringFieldsOfInfo() noexcept;

  // Turns the information into abort information: resets all three lists
  // and sets the status to kStatusAborted.  Total and processed count stay.
  void setAbortInfo() noexcept;

  // Frees every node of the three lists and puts them back in the
  // never-written state (counts -1).  Always returns true.  Call it before
  // destroying a phase whose lists hold fields.
  bool clearMemory() noexcept;

 private:
  // The library's own code reads the members directly.
  friend struct vorpa::internal::PhaseAccess;

  Enum phaseId_;
  Status phaseStatus_;
  int total_;
  int numProcessed_;
  int numIntInfoFields_;
  int numDoubleInfoFields_;
  int numStringInfoFields_;
  Vp_IntInfoNode* intInfo_;
  Vp_DoubleInfoNode* doubleInfo_;
  Vp_StringInfoNode* stringInfo_;
  Vp_Phase* next_;
  Vp_Phase* parent_;
};

// The progress registry: the ends of the phase chain, the phase count, the
// active phase and queries on it, and teardown of the whole chain.  The
// process has one, Instance; hosts may hold more of their own.  Despite its
// name it holds no callbacks: only pointers to phases, and the library never
// calls the host; the name is in every exported symbol and stays.
//
// A registry stores the phase pointers it is given, null included, and never
// links, orders or checks phases.  It owns no phase, except that
// clearCallbacksMemory() frees the chain.  Not thread-safe: the host makes
// every call on a registry, and on its phases, from one thread at a time.
class VORPA_EXPORT Vp_ProgressCallbacks {
 public:
  // Public phase id, as the reporting side sees it.  Internal ids 0..7 keep
  // their number, 8..10 all become 8, 11..20 become 9..18, and every other
  // value becomes kIdOther.  It lets the reporting side name a phase, and
  // find it with getInformation(), without holding a pointer to it.
  enum Id : int {
    kId0 = 0,
    kId1 = 1,
    kId2 = 2,
    kId3 = 3,
    kId4 = 4,
    kId5 = 5,
    kId6 = 6,
    kId7 = 7,
    kId8 = 8,
    kId9 = 9,
    kId10 = 10,
    kId11 = 11,
    kId12 = 12,
    kId13 = 13,
    kId14 = 14,
    kId15 = 15,
    kId16 = 16,
    kId17 = 17,
    kId18 = 18,
    kIdOther = 19
  };

  // Public phase status.  Statuses 0..4 keep their number; every other
  // value, the initial status 5 included, becomes kStatusOther.
  enum Status : int {
    kStatus0 = 0,
    kStatus1 = 1,
    kStatusPassedOver = 2,
    kStatusAborted = 3,
    kStatus4 = 4,
    kStatusOther = 5
  };

  // The registry of the process.  It is in the zero state (count 0, every
  // pointer null) from the moment the library is loaded, before any of the
  // library's code runs; unloading the library writes the zero state again
  // and frees no phase.
  static Vp_ProgressCallbacks Instance;

  // A registry in the zero state.
  Vp_ProgressCallbacks() noexcept;

  // Writes the zero state; frees no phase.
  ~Vp_ProgressCallbacks() noexcept;

  // Copies the count and the four pointers; no phase is copied.  Afterwards
  // both registries refer to the same phases: only one may tear them down,
  // and after that neither may read them.
  Vp_ProgressCallbacks& operator=(const Vp_ProgressCallbacks& other) noexcept;

  // The phase count: raised by one at each setNumPhases() (staying at
  // INT_MAX), never derived from the chain.
  int getNumPhases() noexcept;
  void setNumPhases() noexcept;

  // The head of the chain, from which the next links reach the others.
  Vp_Phase* getStartingPhase() noexcept;
  void setStartingPhase(Vp_Phase* phase) noexcept;
  // The tail as the host reports it; the library never follows it.
  Vp_Phase* getLastPhase() noexcept;
  void setLastPhase(Vp_Phase* phase) noexcept;
  // The phase now running, which the four queries below read afresh.
  Vp_Phase* getActivePhase() noexcept;
  void setActivePhase(Vp_Phase* phase) noexcept;

  // The active phase's total, processed count, public status and public id.
  // With no active phase they answer as for a phase never set: -1, -1,
  // kStatusOther and kIdOther.
  // REQUIRES: the active phase, if not null, is alive.
  int getTotal() noexcept;
  int getNumProcessed() noexcept;
  Status getPhaseStatus() noexcept;
  Id getPhaseId() noexcept;

  // Frees every phase the next links reach from the starting phase, each
  // after its clearMemory(), then writes the zero state.  Phases outside the
  // chain stay the host's.  Next links that loop back are handled: each
  // distinct phase is freed once.  Always returns true.
  // REQUIRES: every phase of the chain is alive, came from a single new
  // Vp_Phase and shares no information node with another phase.
  bool clearCallbacksMemory() noexcept;

  // ---- Information by public id ------------------------------------------
  //
  // Sets count to 0 and array to null first, whatever they held (an earlier
  // array stays the caller's).  Returns false for an id outside 1..18 or
  // when no phase of the chain, walked from the starting phase, has that
  // public id.  Otherwise the first such phase answers and the result is
  // true: count is its count of that list as it stands (positive, 0 or -1)
  // and, for a positive count, array is a new copy of the list.  Should
  // memory run out, count is 0 and array null, and the result still true.
  // Caller should delete[] the array (for texts, vorpa::releaseTexts()).
  // Next links that loop back are handled: the walk ends once it has looked
  // at every distinct phase, a phase on the loop possibly more than once.
  // REQUIRES: every phase the next links reach from the starting phase is
  // alive.  A registry copied from another keeps pointing at the chain, so
  // after either one's clearCallbacksMemory() the other must not query it.
  bool getInformation(Id id, int& count, int*& array) noexcept;
  bool getInformation(Id id, int& count, double*& array) noexcept;
  bool getInformation(Id id, int& count, char**& array) noexcept;

  // ---- Iteration cursor --------------------------------------------------
  //
  // One cursor per registry, so one walk at a time:
  //
  //   registry.initializeIteration();
  //   if (registry.getIterationPhase() != nullptr) {
  //     do {
  //       ... getIteratedPhaseId(), getIteratedPhaseStatus(),
  //           getIteratedPhaseInformation(...) ...
  //     } while (registry.iterateToNextPhase());
  //   }

  // The phase the cursor stands on, or null.
  Vp_Phase* getIterationPhase() noexcept;
  // Puts the cursor on any phase, null included; nothing is checked.
  void setIterationPhase(Vp_Phase* phase) noexcept;
  // Puts the cursor on the starting phase (null for an empty chain).
  void initializeIteration() noexcept;
  // Moves the cursor to the next phase.  Returns true if it now stands on a
  // phase; false if it was null already or has just left the chain's end.
  // Unlike the lookup and the teardown it does not notice next links that
  // loop back: a walk over such a chain never ends.
  // REQUIRES: the cursor, if not null, stands on a live phase.
  bool iterateToNextPhase() noexcept;

  // The public status and public id of the phase under the cursor; with a
  // null cursor kStatusOther and kIdOther.  Every public id, 0 and 19
  // included, can be reported here.
  // REQUIRES: the cursor, if not null, stands on a live phase.
  Status getIteratedPhaseStatus() noexcept;
  Id getIteratedPhaseId() noexcept;

  // The information of the phase under the cursor, with the same outputs as
  // getInformation().  Returns true, or false with count 0 and array null
  // when the cursor is null.  Caller should delete[] the array.
  // REQUIRES: the cursor, if not null, stands on a live phase.
  bool getIteratedPhaseInformation(int& count, int*& array) noexcept;
  bool getIteratedPhaseInformation(int& count, double*& array) noexcept;
  bool getIteratedPhaseInformation(int& count, char**& array) noexcept;

 private:
  // Builds the zero state at compile time, so that Instance is
  // constant-initialized and no code of the library constructs it.
  struct ZeroState {};
  constexpr explicit Vp_ProgressCallbacks(ZeroState /*tag*/) noexcept
      : numPhases_(0),
        startingPhase_(nullptr),
        lastPhase_(nullptr),
        activePhase_(nullptr),
        iterationPhase_(nullptr) {}

  // The library's own code writes the zero state directly.
  friend struct vorpa::internal::RegistryAccess;

  int numPhases_;
  Vp_Phase* startingPhase_;
  Vp_Phase* lastPhase_;
  Vp_Phase* activePhase_;
  Vp_Phase* iterationPhase_;
};

#endif  // VORPA_VORPA_H_
