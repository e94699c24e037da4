// SPDX-License-Identifier: MIT
#include "phase/info_list.h"
#include "phase/info_nodes.h"
#include "vorpa.h"

using vorpa::internal::appendField;
using vorpa::internal::copyOutFields;
using vorpa::internal::countAfterRule;
using vorpa::internal::releaseNodes;

int Vp_Phase::getNumIntInfoFields() noexcept { return numIntInfoFields_; }
int Vp_Phase::getNumDoubleInfoFields() noexcept { return numDoubleInfoFields_; }
int Vp_Phase::getNumStringInfoFields() noexcept { return numStringInfoFields_; }

// The requested count is not stored as given: countAfterRule() decides from the current count and
// the new one. The nodes are left as they are.
void Vp_Phase::setNumIntInfoFields(int count) noexcept {
  numIntInfoFields_ = countAfterRule(numIntInfoFields_, count);
}
void Vp_Phase::setNumDoubleInfoFields(int count) noexcept {
  numDoubleInfoFields_ = countAfterRule(numDoubleInfoFields_, count);
}
void Vp_Phase::setNumStringInfoFields(int count) noexcept {
  numStringInfoFields_ = countAfterRule(numStringInfoFields_, count);
}

// The result of appendField() is dropped here, so a caller learns of a failed append only by
// reading the list back.
void Vp_Phase::addInIntFieldOfInfo(int value) noexcept {
  appendField(numIntInfoFields_, intInfo_, value);
}
void Vp_Phase::addInDoubleFieldOfInfo(double value) noexcept {
  appendField(numDoubleInfoFields_, doubleInfo_, value);
}
// Vp_StringInfoNode holds at most 255 characters of a text, so a longer one is cut.
void Vp_Phase::addInStringFieldOfInfo(char* text) noexcept {
  appendField(numStringInfoFields_, stringInfo_, static_cast<const char*>(text));
}

// Each call builds a new array, so the caller's values do not follow later changes to the list.
int* Vp_Phase::getIntFieldsOfInfo() noexcept {
  return copyOutFields<int>(numIntInfoFields_, intInfo_);
}
double* Vp_Phase::getDoubleFieldsOfInfo() noexcept {
  return copyOutFields<double>(numDoubleInfoFields_, doubleInfo_);
}
char** Vp_Phase::getStringFieldsOfInfo() noexcept {
  return copyOutFields<char*>(numStringInfoFields_, stringInfo_);
}

// Unlike the other two resets, this one refills its list. With total_ 100 and numProcessed_ 40 the
// fields become -1, 100, 40, read at the moment of the reset.
void Vp_Phase::resetIntFieldsOfInfo() noexcept {
  releaseNodes(intInfo_);
  numIntInfoFields_ = 0;
  // Stop at a failed append, so that no value lands in another's place.
  appendField(numIntInfoFields_, intInfo_, -1) &&
      appendField(numIntInfoFields_, intInfo_, total_) &&
      appendField(numIntInfoFields_, intInfo_, numProcessed_);
}
void Vp_Phase::resetDoubleFieldsOfInfo() noexcept {
  releaseNodes(doubleInfo_);
  numDoubleInfoFields_ = 0;
}
void Vp_Phase::resetStringFieldsOfInfo() noexcept {
  releaseNodes(stringInfo_);
  numStringInfoFields_ = 0;
}

// The int reset records total_ and numProcessed_, so an aborted phase still tells how far it had
// come, while its double and string fields are dropped.
void Vp_Phase::setAbortInfo() noexcept {
  resetIntFieldsOfInfo();
  resetDoubleFieldsOfInfo();
  resetStringFieldsOfInfo();
  phaseStatus_ = kStatusAborted;
}

bool Vp_Phase::clearMemory() noexcept {
  // Back to the never-written state, so that whatever follows (normally the
  // destructor) finds no pointer to a freed node.
  releaseNodes(intInfo_);
  releaseNodes(doubleInfo_);
  releaseNodes(stringInfo_);
  // With -1 here instead of the resets' 0, a query on this phase reports count -1 and a null
  // array.
  numIntInfoFields_ = -1;
  numDoubleInfoFields_ = -1;
  numStringInfoFields_ = -1;
  return true;
}
