// Resident memory of this process, as the kernel counts it, for the benchmarks.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>

namespace bench {

// A line of /proc/self/status in kB ("VmRSS:", "VmHWM:"), or -1.
inline long statusKb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::string(key).size());
  return -1;
}

// Resets the kernel's peak-RSS mark (VmHWM) of this process to its current RSS (Linux 4.0 and
// later).
inline void resetPeakRss() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace bench
