// SPDX-License-Identifier: MIT
#include "phase_lists.h"

#include <cmath>
#include <limits>

#include "vorpa/job.h"

namespace vorpa {
namespace job_detail {
namespace {

// Stores a phase's description in the library's three flat lists and rebuilds it from a snapshot
// of them. writeLists and describeJobPhase share fixed positions and must change together. The
// mark and the list sizes tell a job's phase from others, which go to the default describer.
constexpr double kNoTime = std::numeric_limits<double>::quiet_NaN();

double timeOrNone(const std::optional<double>& time) { return time ? *time : kNoTime; }

// Infinities, like NaN, count as no time.
std::optional<double> timeOf(double value) {
  if (std::isfinite(value)) return value;
  return std::nullopt;
}

void addText(Vp_Phase& phase, const std::string& text) noexcept {
  phase.addInStringFieldOfInfo(const_cast<char*>(text.c_str()));
}

}  // namespace

// The order of the calls sets the index each value is read at: the reset leaves three ints, so the
// mark lands at ints[3]. Two fields make 6 ints, 4 doubles and 5 texts.
void writeLists(Vp_Phase& phase, const PhaseLists& lists) noexcept {
  phase.resetIntFieldsOfInfo();
  phase.addInIntFieldOfInfo(kJobPhaseMark);
  phase.addInIntFieldOfInfo(lists.shift);
  phase.addInIntFieldOfInfo(static_cast<int>(lists.fields.size()));
  phase.resetDoubleFieldsOfInfo();
  phase.addInDoubleFieldOfInfo(timeOrNone(lists.startedAt));
  phase.addInDoubleFieldOfInfo(timeOrNone(lists.finishedAt));
  for (const auto& field : lists.fields) phase.addInDoubleFieldOfInfo(field.second);
  phase.resetStringFieldsOfInfo();
  addText(phase, lists.name);
  addText(phase, lists.unit);
  addText(phase, lists.text);
  for (const auto& field : lists.fields) addText(phase, field.first);
}

std::vector<snapshot::StateName> jobStates() {
  using snapshot::Stage;
  using Callbacks = Vp_ProgressCallbacks;
  return {{Callbacks::kStatusOther, "pending", Stage::kPending},
          {Callbacks::kStatus1, "running", Stage::kRunning},
          {Callbacks::kStatus4, "finished", Stage::kEnded},
          {Callbacks::kStatusAborted, "aborted", Stage::kEnded}};
}

snapshot::PhaseDescription describeJobPhase(const snapshot::PhaseSnapshot& phase) {
  // The size is tested before any index is read, and a negative field count is refused before its
  // cast to an unsigned type.
  const bool marked =
      phase.ints.size() == 6 && phase.ints[3] == kJobPhaseMark && phase.ints[5] >= 0;
  const std::size_t fields = marked ? static_cast<std::size_t>(phase.ints[5]) : 0;
  // Exact sizes guarantee that every index used below exists; a list cut short fails here.
  const bool ours =
      marked && phase.doubles.size() == 2 + fields && phase.texts.size() == 3 + fields;
  if (!ours) return snapshot::describePhase(snapshot::defaultDescriber(), phase);
  snapshot::PhaseDescription description;
  description.name = phase.texts[0];
  // The shift goes with the unit because the published counts were divided by 2^shift.
  description.unit = {phase.texts[1], phase.ints[4]};
  description.currentText = phase.texts[2];
  description.startedAt = timeOf(phase.doubles[0]);
  description.finishedAt = timeOf(phase.doubles[1]);
  // A phase aborted while pending has an end but no start, so it gets no duration.
  if (description.startedAt && description.finishedAt) {
    // The clock may step back: a start at 100.0 and an end at 99.5 give 0, not -0.5.
    description.seconds = std::max(0.0, *description.finishedAt - *description.startedAt);
  }
  for (std::size_t i = 0; i < fields; ++i) {
    snapshot::Field field;
    field.key = phase.texts[3 + i];
    field.value = phase.doubles[2 + i];
    description.fields.push_back(std::move(field));
  }
  // Stands for a status that jobStates() does not list; the stage then keeps its default.
  description.state = "status" + std::to_string(phase.status);
  for (const snapshot::StateName& state : jobStates()) {
    if (state.status == phase.status) {
      description.state = state.name;
      description.stage = state.stage;
    }
  }
  return description;
}

}  // namespace job_detail
}  // namespace vorpa
