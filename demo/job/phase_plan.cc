// SPDX-License-Identifier: MIT
#include "job/phase_plan.h"

#include <vector>

#include "job/path_tail.h"

namespace demo {
namespace {

// Translates between the demo's phase data and the library's flat lists. publish() appends the
// fields in a fixed order and decodeInfo() reads them back by position alone, so a field added or
// moved in one needs the same change in the other. phaseName() and statusName() turn the numbers
// into words.
constexpr std::size_t kIntResetPrefix = 3;  // -1, total, processed

}  // namespace

const char* phaseName(int id) {
  switch (id) {
    case kScanId:
      return "scan";
    case kHashId:
      return "hash";
    case kVerifyId:
      return "verify";
    case kManifestId:
      return "manifest";
    case kHashFileId:
      return "hash-file";
    case kVerifyFileId:
      return "verify-file";
    default:
      return "other";
  }
}

std::string statusName(int status) {
  switch (status) {
    case kRunning:
      return "running";
    case kFinished:
      return "finished";
    case Vp_Phase::kStatusAborted:
      return "aborted";
    case Vp_Phase::kStatusInitial:
      return "pending";
    default:
      // An unnamed status keeps its number in the text, whereas unknown ids all become "other".
      return std::to_string(status);
  }
}

void publish(Vp_Phase& phase, const PhaseInfo& info) {
  phase.resetIntFieldsOfInfo();
  phase.addInIntFieldOfInfo(info.filesDone);
  phase.addInIntFieldOfInfo(info.errors);
  phase.addInIntFieldOfInfo(info.unitShift);
  phase.resetDoubleFieldsOfInfo();
  phase.addInDoubleFieldOfInfo(info.mibDone);
  phase.addInDoubleFieldOfInfo(info.rate);
  phase.addInDoubleFieldOfInfo(info.seconds);
  phase.resetStringFieldsOfInfo();
  // The library keeps 255 bytes of a text; of a path, keep the end, which
  // names the file.  It only reads the text; its interface predates const.
  const std::string tail = pathTail(info.currentPath);
  std::vector<char> path(tail.begin(), tail.end());
  path.push_back('\0');
  phase.addInStringFieldOfInfo(path.data());
}

DecodedInfo decodeInfo(const std::vector<int>& ints, const std::vector<double>& doubles,
                       const std::vector<std::string>& texts) {
  DecodedInfo decoded;
  // Checked before any indexing: the three ints after the prefix need a list of at least six, and
  // a shorter one returns with hasInfo still false.
  if (ints.size() < kIntResetPrefix + 3 || doubles.size() < 3 || texts.empty()) return decoded;
  decoded.hasInfo = true;
  // Ints of -1, 200, 50, 7, 1, 20 give filesDone 7, errors 1 and unitShift 20.
  decoded.info.filesDone = ints[kIntResetPrefix];
  decoded.info.errors = ints[kIntResetPrefix + 1];
  decoded.info.unitShift = ints[kIntResetPrefix + 2];
  decoded.info.mibDone = doubles[0];
  decoded.info.rate = doubles[1];
  decoded.info.seconds = doubles[2];
  decoded.info.currentPath = texts[0];
  return decoded;
}

}  // namespace demo
