// SPDX-License-Identifier: MIT
// The process's own memory figures, as the kernel keeps them in
// /proc/self/status.

#ifndef VORPA_BENCH_PROC_STATUS_H_
#define VORPA_BENCH_PROC_STATUS_H_

#include <cstdio>
#include <cstring>

namespace bench {

// The value in KiB of field ("VmHWM", the peak resident set; "VmRSS", the
// resident set now), or -1 where /proc is not mounted or has no such field.
inline long statusKib(const char* field) {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return -1;
  const std::size_t length = std::strlen(field);
  char line[256];
  long kib = -1;
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::strncmp(line, field, length) == 0 && line[length] == ':') {
      std::sscanf(line + length + 1, "%ld", &kib);
      break;
    }
  }
  std::fclose(status);
  return kib;
}

}  // namespace bench

#endif  // VORPA_BENCH_PROC_STATUS_H_
