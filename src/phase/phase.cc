// SPDX-License-Identifier: MIT
#include "phase/link_walk.h"
#include "vorpa.h"

// A count of -1 means the list was never written, which differs from the 0 that the resets leave
// for a list emptied on purpose.
Vp_Phase::Vp_Phase(Enum id) noexcept
    : phaseId_(id),
      phaseStatus_(kStatusInitial),
      total_(-1),
      numProcessed_(-1),
      numIntInfoFields_(-1),
      numDoubleInfoFields_(-1),
      numStringInfoFields_(-1),
      intInfo_(nullptr),
      doubleInfo_(nullptr),
      stringInfo_(nullptr),
      next_(nullptr),
      parent_(nullptr) {}

// Releases no nodes: clearMemory() has to run first when the lists hold any, because these writes
// drop the phase's pointers to them.
Vp_Phase::~Vp_Phase() noexcept {
  phaseId_ = kPhaseDefault;
  phaseStatus_ = kStatusInitial;
  total_ = -1;
  numProcessed_ = -1;
  numIntInfoFields_ = -1;
  numDoubleInfoFields_ = -1;
  numStringInfoFields_ = -1;
  intInfo_ = nullptr;
  doubleInfo_ = nullptr;
  stringInfo_ = nullptr;
  next_ = nullptr;
  parent_ = nullptr;
}

// Copies the list and link pointers as they are, so both phases then share the same nodes and only
// one of them may release them.
Vp_Phase& Vp_Phase::operator=(const Vp_Phase& other) noexcept = default;

Vp_Phase::Enum Vp_Phase::getPhaseId() const noexcept { return phaseId_; }
void Vp_Phase::setPhaseId(Enum id) noexcept { phaseId_ = id; }
Vp_Phase::Status Vp_Phase::getPhaseStatus() const noexcept { return phaseStatus_; }
void Vp_Phase::setPhaseStatus(Status status) noexcept { phaseStatus_ = status; }
int Vp_Phase::getTotal() noexcept { return total_; }
void Vp_Phase::setTotal(int total) noexcept { total_ = total; }
int Vp_Phase::getNumProcessed() noexcept { return numProcessed_; }
void Vp_Phase::setNumProcessed(int processed) noexcept { numProcessed_ = processed; }
Vp_Phase* Vp_Phase::getNext() noexcept { return next_; }
void Vp_Phase::setNext(Vp_Phase* next) noexcept { next_ = next; }
Vp_Phase* Vp_Phase::getParentPhase() noexcept { return parent_; }
void Vp_Phase::setParentPhase(Vp_Phase* parent) noexcept { parent_ = parent; }

// The search begins at the parent, so this phase's own status plays no part. With a passed-over
// parent and a running grandparent the result is the grandparent; it is null when no ancestor
// qualifies.
Vp_Phase* Vp_Phase::getCorrectPhase() noexcept {
  return vorpa::internal::findAlongLinks(
      parent_, vorpa::internal::parentLinkOf,
      [](Vp_Phase* p) noexcept { return p->phaseStatus_ != kStatusPassedOver; });
}
