#pragma once
// Resident memory of the benchmark process: the current size, and the
// high-water mark since the last reset (Linux; 0 where unavailable), so each
// benchmark reports its own peak rather than the largest one before it.

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace cindral::kernel::bench {

inline double currentRssMb() {
  long size = 0, pages = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &size, &pages) != 2) pages = 0;
    std::fclose(f);
  }
  return static_cast<double>(pages) * 4096.0 / (1024.0 * 1024.0);
}

// Starts a new high-water mark at the current size.
inline void resetPeakRss() {
  if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", f);
    std::fclose(f);
  }
}

inline double peakRssMb() {
  double kb = 0;
  if (FILE* f = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
      if (std::strncmp(line, "VmHWM:", 6) == 0) {
        kb = static_cast<double>(std::atol(line + 6));
        break;
      }
    }
    std::fclose(f);
  }
  return kb / 1024.0;
}

}  // namespace cindral::kernel::bench
