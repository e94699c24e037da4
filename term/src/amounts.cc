// SPDX-License-Identifier: MIT
#include "amounts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "vorpa/snapshot/progress.h"
#include "vorpa/snapshot/visible_text.h"

namespace vorpa {
namespace term {

using snapshot::visibleText;

namespace {

constexpr double kKibi = 1024;
constexpr double kKilo = 1000;
constexpr const char* kBinaryPrefixes[] = {"", "Ki", "Mi", "Gi", "Ti", "Pi", "Ei"};
constexpr const char* kDecimalPrefixes[] = {"", "k", "M", "G", "T", "P", "E"};
constexpr int kLastPrefix = 6;
// Counts below this are written out whole: a reader counts files, not
// thousands of them.
constexpr double kWholeCounts = 1e6;
constexpr double kMaxSeconds = 100.0 * 3600.0;

bool isBytes(const snapshot::CountUnit& unit) { return unit.name == "bytes"; }

std::string printed(const char* format, double value, const char* suffix) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, value, suffix);
  return buffer;
}

// The power of base at which amount is written: 0 for bytes below 1 KiB
// and counts below a million.
int scaleOf(double amount, const snapshot::CountUnit& unit) {
  const double base = isBytes(unit) ? kKibi : kKilo;
  if (amount < (isBytes(unit) ? kKibi : kWholeCounts)) return 0;
  int power = 0;
  while (power < kLastPrefix && amount >= base) {
    amount /= base;
    ++power;
  }
  return power;
}

// amount at power of the unit's base, with the prefix, and no name.
std::string scaled(double amount, int power, const snapshot::CountUnit& unit) {
  if (power == 0) return printed("%.0f%s", std::floor(amount), "");
  const double base = isBytes(unit) ? kKibi : kKilo;
  const char* prefix = isBytes(unit) ? kBinaryPrefixes[power] : kDecimalPrefixes[power];
  return printed("%.1f%s", amount / std::pow(base, power), isBytes(unit) ? "" : prefix);
}

// The word after the number: "MiB" for bytes at power 2, the unit's name
// escaped, or nothing.
std::string unitWord(int power, const snapshot::CountUnit& unit) {
  if (isBytes(unit)) return std::string(kBinaryPrefixes[power]) + "B";
  return visibleText(unit.name);
}

std::string withWord(std::string number, const std::string& word, const char* between) {
  if (word.empty()) return number;
  return number + between + word;
}

}  // namespace

std::string percentText(double fraction) {
  return printed("%.0f%s", std::floor(std::clamp(fraction, 0.0, 1.0) * 100.0), "%");
}

std::string numberText(double amount, const snapshot::CountUnit& unit) {
  return scaled(amount, scaleOf(amount, unit), unit);
}

std::string amountText(double amount, const snapshot::CountUnit& unit) {
  const int power = scaleOf(amount, unit);
  return withWord(scaled(amount, power, unit), unitWord(power, unit), " ");
}

std::string doneOfText(double processed, double total, const snapshot::CountUnit& unit) {
  const int power = scaleOf(std::max(processed, total), unit);
  return withWord(scaled(processed, power, unit) + "/" + scaled(total, power, unit),
                  unitWord(power, unit), " ");
}

std::string rateText(double rate, const snapshot::CountUnit& unit) {
  const int power = scaleOf(rate, unit);
  // A slow rate keeps its fraction: "0.4 files/s" says more than "0".
  const std::string number =
      power == 0 && !isBytes(unit) ? printed("%.1f%s", rate, "") : scaled(rate, power, unit);
  const std::string word = unitWord(power, unit);
  return word.empty() ? number + "/s" : number + " " + word + "/s";
}

std::string durationText(double seconds) {
  if (!(seconds < kMaxSeconds)) return "99:59:59+";
  const long whole = std::lround(std::max(0.0, seconds));
  const long hours = whole / 3600;
  const long minutes = whole / 60 % 60;
  const long rest = whole % 60;
  char buffer[32];
  if (hours > 0) {
    std::snprintf(buffer, sizeof buffer, "%ld:%02ld:%02ld", hours, minutes, rest);
  } else {
    std::snprintf(buffer, sizeof buffer, "%ld:%02ld", minutes, rest);
  }
  return buffer;
}

std::optional<double> amountOf(int count, const snapshot::CountUnit& unit) {
  if (count < 0) return std::nullopt;
  return snapshot::inUnits(count, unit);
}

}  // namespace term
}  // namespace vorpa
