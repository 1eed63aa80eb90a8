/*
 * Measures peak resident growth by resetting the kernel's peak counter, then reading VmHWM before
 * and after body.
 */
#include "memory_probe.h"

#include <fstream>
#include <string>

namespace plenovar::testing {

namespace {

// A field of /proc/self/status in kB, as bytes.
std::optional<std::size_t> status_bytes(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // Lines read as the field, a colon, a number and "kB"; stoull skips the spaces and stops at
    // the unit.
    if (line.starts_with(field + ":")) return std::stoull(line.substr(field.size() + 1)) * 1024;
  }
  return std::nullopt;
}

bool reset_peak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return static_cast<bool>(clear);
}

}  // namespace

std::optional<std::size_t> peak_memory_growth(const std::function<void()>& body) {
  // body still runs when the reset fails, so the caller gets its effects either way.
  if (!reset_peak()) {
    body();
    return std::nullopt;
  }
  auto before = status_bytes("VmHWM");
  body();
  auto peak = status_bytes("VmHWM");
  if (!before || !peak) return std::nullopt;
  // The result is clamped at zero: a peak of 100 MB both before and after gives 0.
  return *peak > *before ? *peak - *before : 0;
}

}  // namespace plenovar::testing
