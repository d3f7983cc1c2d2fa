// Timing for the benchmark programs: processor time, since the machine is shared and wall time
// would measure the others, and the median of seven runs.
#pragma once

#include <algorithm>
#include <ctime>
#include <vector>

inline double CpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

template <class F>
double MedianSeconds(F f) {
  std::vector<double> t;
  for (int run = 0; run < 7; ++run) {
    const double start = CpuSeconds();
    f();
    t.push_back(CpuSeconds() - start);
  }
  std::nth_element(t.begin(), t.begin() + 3, t.end());
  return t[3];
}
