// SPDX-License-Identifier: MIT
// What each phase counts and what its rate is of, decided here once: the
// job counts and times by it, and the views, the summary, the JSON and the
// watch's describer name what they show by it, so that none of them can
// disagree with the others about a phase's unit.
//
// Scan and manifest count files.  The hashing phases (hash, verify and
// their files) count bytes, in units of 1 << shift bytes: KiB for most
// trees, larger for a tree whose size in KiB would not fit an int.  Scan's
// rate is in files/s, the hashing phases' in MiB/s; manifest has none.

#ifndef VORPA_DEMO_UNITS_H_
#define VORPA_DEMO_UNITS_H_

#include <cstdint>

#include "job/phase_plan.h"

namespace demo {

constexpr double kBytesPerMib = 1024.0 * 1024.0;

// bytes in MiB, as PhaseInfo::mibDone holds them.
double mebibytes(std::uintmax_t bytes);

// What a phase's total and processed count are a number of.
enum class Counted { kFiles, kBytes };
// kFiles for scan and manifest, kBytes for every other id.
Counted countedBy(int id);

// The smallest of 10, 20, 30 and 40 for which bytes, counted in units of
// 1 << shift bytes, fits an int (40 for anything larger).
int unitShiftFor(std::uintmax_t bytes);

// bytes in units of 1 << shift, rounded up, so that a started unit counts;
// at most INT_MAX.
int bytesInUnits(std::uintmax_t bytes, int shift);

// Unit of total and processed count: "files" for a phase that counts
// files; else the unit unitShift names: "MiB", "GiB", "TiB" for 20, 30 and
// 40, and "KiB" for any other shift (10, and the 0 of a phase that has
// published no information yet).
const char* countUnit(int id, int unitShift);

// Unit of PhaseInfo::rate: "files/s" for scan, "MiB/s" for hash, verify
// and their files; null for manifest, which reads no file.
const char* rateUnit(int id);

// How much of what rateUnit(id) counts info says is done: filesDone for
// scan, mibDone for the hashing phases, 0 for a phase without a rate.
double rateAmount(int id, const PhaseInfo& info);

// How many of rateUnit(id)'s units one unit of the count is: 1 for files;
// for bytes, 1 << unitShift bytes in MiB.
// REQUIRES: rateUnit(id) is not null.
double rateUnitsPerCount(int id, int unitShift);

}  // namespace demo

#endif  // VORPA_DEMO_UNITS_H_
