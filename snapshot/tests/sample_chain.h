// SPDX-License-Identifier: MIT
// A registry of its own holding a chain of the shapes a watcher must show:
// two top-level phases, one nested under the second, one never started,
// fields in every list, and texts that are hostile names.  The chain is
// freed with the sample.

#ifndef VORPA_SNAPSHOT_TESTS_SAMPLE_CHAIN_H_
#define VORPA_SNAPSHOT_TESTS_SAMPLE_CHAIN_H_

#include <string>
#include <vector>

#include "vorpa.h"
#include "vorpa/snapshot/describer.h"

namespace vorpa {
namespace snapshot {
namespace testing {

// Names that break markup, JSON, label syntax or a terminal when a text is
// not escaped, and bytes that are not UTF-8.
inline const std::vector<std::string>& hostileTexts() {
  static const std::vector<std::string> texts = {
      "<img src=x onerror=alert(1)>",
      "</script><script>alert(2)</script>",
      "quote \" backslash \\ newline \n end",
      "label\"} 1\nvorpa_injected{x=\"",
      "\xff\xfe not UTF-8 \xc3",
      "\x1b[31mred\x1b[0m \r carriage",
      "caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x93\x81",
      "",
  };
  return texts;
}

// What the sample chain's phases mean: names by id (scan, hash, file,
// pending), statuses 1 running, 4 finished, the other one pending; scan
// counts files, hash and file KiB ({"bytes", 10}), the pending phase an
// unknown unit.  Fields: sample_files (the first int) and sample_read_bytes
// (the first double, in MiB, as bytes); the current text is the first text.
inline Describer sampleDescriber() {
  Describer describer;
  describer.states = {{Vp_ProgressCallbacks::kStatus1, "running", Stage::kRunning},
                      {Vp_ProgressCallbacks::kStatus4, "finished", Stage::kEnded},
                      {Vp_ProgressCallbacks::kStatusAborted, "aborted", Stage::kEnded},
                      {Vp_ProgressCallbacks::kStatusOther, "pending", Stage::kPending}};
  describer.describe = [states = describer.states](const PhaseSnapshot& phase) {
    PhaseDescription description;
    description.name = phase.id == 1   ? "scan"
                       : phase.id == 2 ? "hash"
                       : phase.id == 5 ? "file"
                                       : "pending";
    for (const StateName& state : states) {
      if (state.status == phase.status) {
        description.state = state.name;
        description.stage = state.stage;
      }
    }
    if (phase.id == 1) description.unit = {"files", 0};
    if (phase.id == 2 || phase.id == 5) description.unit = {"bytes", 10};
    if (!phase.ints.empty()) {
      description.fields.push_back(
          {"files", "sample_files", "", "Files seen.", static_cast<double>(phase.ints[0])});
    }
    if (!phase.doubles.empty()) {
      description.fields.push_back(
          {"read", "sample_read_bytes", "bytes", "Bytes read.", phase.doubles[0] * 1048576.0});
    }
    if (!phase.texts.empty()) description.currentText = phase.texts[0];
    return description;
  };
  return describer;
}

struct SampleChain {
  // Chain order: scan, hash, file (nested in hash), pending.  hash is
  // active.
  SampleChain() {
    scan->setNext(hash);
    hash->setNext(file);
    file->setNext(pending);
    file->setParentPhase(hash);
    registry.setStartingPhase(scan);
    registry.setLastPhase(pending);
    for (int i = 0; i < 4; ++i) registry.setNumPhases();

    scan->setPhaseStatus(Vp_Phase::kStatus4);
    scan->setTotal(120);
    scan->setNumProcessed(120);
    scan->addInIntFieldOfInfo(120);
    scan->addInDoubleFieldOfInfo(1.5);

    hash->setPhaseStatus(Vp_Phase::kStatus1);
    hash->setTotal(1000);
    hash->setNumProcessed(250);
    hash->addInIntFieldOfInfo(7);
    hash->addInIntFieldOfInfo(-3);
    hash->addInDoubleFieldOfInfo(0.25);
    hash->addInDoubleFieldOfInfo(-1e300);
    for (const std::string& text : hostileTexts()) {
      std::string copy = text;
      hash->addInStringFieldOfInfo(copy.data());
    }

    file->setPhaseStatus(Vp_Phase::kStatus1);
    file->setTotal(40);
    file->setNumProcessed(10);
    std::string name = hostileTexts().front();
    file->addInStringFieldOfInfo(name.data());

    registry.setActivePhase(hash);
  }
  ~SampleChain() { registry.clearCallbacksMemory(); }
  SampleChain(const SampleChain&) = delete;
  SampleChain& operator=(const SampleChain&) = delete;

  Vp_ProgressCallbacks registry;
  Vp_Phase* scan = new Vp_Phase(Vp_Phase::kPhase1);
  Vp_Phase* hash = new Vp_Phase(Vp_Phase::kPhase2);
  Vp_Phase* file = new Vp_Phase(Vp_Phase::kPhase5);
  Vp_Phase* pending = new Vp_Phase(Vp_Phase::kPhase4);
};

}  // namespace testing
}  // namespace snapshot
}  // namespace vorpa

#endif  // VORPA_SNAPSHOT_TESTS_SAMPLE_CHAIN_H_
