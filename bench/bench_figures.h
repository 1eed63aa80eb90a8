// Shared by the benchmarks: the clock, medians and their spread, the
// machine's cores and load, and the line that sets a figure beside its aim.
// Nothing here judges a figure.
#pragma once

#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace plenovar::bench {

// Every benchmark repeats its measurement this often and reports medians.
inline constexpr int kRuns = 3;

inline long long monotonic_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000000000LL + now.tv_nsec;
}

inline double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  std::size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// A median with the distribution-free interval that holds the true median
// with about 95 % confidence (order statistics of the binomial), and the
// interval's width: the spread that a figure must be read with.
struct Spread {
  double median = 0, low = 0, high = 0;
  double width() const { return high - low; }
};

inline Spread median_with_spread(std::vector<double> values) {
  Spread spread;
  if (values.empty()) return spread;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  spread.median = median(values);
  // The largest k with P(Binomial(n, 1/2) < k) <= 2.5 %: the interval runs
  // from the k-th smallest to the k-th largest value.
  std::size_t k = 1;
  double below = 0;  // P(B <= j)
  double term = std::pow(0.5, static_cast<double>(n));  // P(B = 0)
  for (std::size_t j = 0; j < n; ++j) {
    below += term;
    if (below > 0.025) break;
    k = j + 1;
    term = term * static_cast<double>(n - j) / static_cast<double>(j + 1);
  }
  k = std::min(k, (n + 1) / 2);
  spread.low = values[k - 1];
  spread.high = values[n - k];
  return spread;
}

// The 1-, 5- and 15-minute load averages: other programs share the machine.
inline std::string load_average() {
  std::ifstream file("/proc/loadavg");
  std::string one, five, fifteen;
  file >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

inline void print_load(const char* when) {
  cpu_set_t allowed;
  int usable = sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : 0;
  std::printf("load average %s: %s (%ld cores online, %d of them for this run; shared with other work)\n",
              when, load_average().c_str(), sysconf(_SC_NPROCESSORS_ONLN), usable);
}

// "name  figure  (aim: ...; met|missed)": printed, never asserted.
inline void print_against_aim(const char* name, double figure, const char* unit, const char* aim_text,
                              bool met) {
  std::printf("  %-44s %8.3f %-3s  aim %s: %s\n", name, figure, unit, aim_text, met ? "met" : "missed");
}

// The same for a median with its spread: met when the whole interval is
// within the aim, missed when the whole of it is beyond, and otherwise
// undecided, since the figure's own spread then covers the aim.
inline void print_spread_against_aim(const char* name, const Spread& figure, const char* unit,
                                     const char* aim_text, double aim) {
  const char* verdict = figure.high <= aim ? "met" : figure.low > aim ? "missed" : "undecided";
  std::printf("  %-40s %7.3f %-2s [%.3f, %.3f]  aim %s: %s\n", name, figure.median, unit, figure.low,
              figure.high, aim_text, verdict);
}

}  // namespace plenovar::bench
