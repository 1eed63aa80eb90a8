// Shared by the benchmarks: the clock, medians, the machine's load, and the
// line that sets a figure beside its aim. Nothing here judges a figure.
#pragma once

#include <time.h>

#include <algorithm>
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

// The 1-, 5- and 15-minute load averages: other programs share the machine.
inline std::string load_average() {
  std::ifstream file("/proc/loadavg");
  std::string one, five, fifteen;
  file >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

inline void print_load(const char* when) {
  std::printf("load average %s: %s (8 cores, shared with other work)\n", when, load_average().c_str());
}

// "name  figure  (aim: ...; met|missed)": printed, never asserted.
inline void print_against_aim(const char* name, double figure, const char* unit, const char* aim_text,
                              bool met) {
  std::printf("  %-44s %8.3f %-3s  aim %s: %s\n", name, figure, unit, aim_text, met ? "met" : "missed");
}

}  // namespace plenovar::bench
