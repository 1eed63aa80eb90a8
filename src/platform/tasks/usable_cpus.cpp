#include "platform/tasks/usable_cpus.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <sstream>
#include <string_view>
#include <thread>
#include <vector>

namespace plenovar::platform {

namespace {

constexpr std::string_view kCgroupRoot = "/sys/fs/cgroup";

std::optional<std::int64_t> number(std::string_view text) {
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  return text;
}

// CPUs a quota of `quota` µs in every `period` µs keeps busy, rounded up:
// 1.5 CPUs' worth runs two threads at three quarters each.
std::optional<unsigned> cpus_of_quota(std::optional<std::int64_t> quota, std::optional<std::int64_t> period) {
  if (!quota || !period || *quota <= 0 || *period <= 0) return std::nullopt;
  auto cpus = (*quota + *period - 1) / *period;
  return static_cast<unsigned>(std::clamp<std::int64_t>(cpus, 1, UINT32_MAX));
}

// cgroup v2's "cpu.max": "QUOTA PERIOD", or "max PERIOD" for no limit.
std::optional<unsigned> cpus_of_cpu_max(std::string_view text) {
  text = trimmed(text);
  auto space = text.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  return cpus_of_quota(number(text.substr(0, space)), number(text.substr(space + 1)));
}

// cgroup v1's "cpu.cfs_quota_us" (-1 for no limit) and "cpu.cfs_period_us".
std::optional<unsigned> cpus_of_cfs(const std::optional<std::string>& quota,
                                    const std::optional<std::string>& period) {
  if (!quota || !period) return std::nullopt;
  return cpus_of_quota(number(trimmed(*quota)), number(trimmed(*period)));
}

std::optional<unsigned> smaller(std::optional<unsigned> a, std::optional<unsigned> b) {
  if (!a) return b;
  if (!b) return a;
  return std::min(*a, *b);
}

// The folders of a cgroup and of every cgroup above it, up to the mount.
// A limit on any of them holds for the process. In a container whose cgroup
// is the mount's root, the path names folders that do not exist there and
// the mount's own controls are the container's.
std::vector<std::string> folders_up(const std::string& mount, std::string_view path) {
  std::vector<std::string> folders;
  path = trimmed(path);
  while (!path.empty() && path != "/") {
    folders.push_back(mount + std::string(path));
    path = path.substr(0, path.rfind('/'));
  }
  folders.push_back(mount);
  return folders;
}

bool names_cpu_controller(std::string_view controllers) {
  while (!controllers.empty()) {
    auto comma = controllers.find(',');
    if (controllers.substr(0, comma) == "cpu") return true;
    if (comma == std::string_view::npos) break;
    controllers.remove_prefix(comma + 1);
  }
  return false;
}

// The CPUs the process's cgroups grant, v2 and v1 alike; nothing without a
// quota.
std::optional<unsigned> cgroup_cpus(const CpuSources& sources) {
  auto membership = sources.read("/proc/self/cgroup");
  if (!membership) return std::nullopt;
  std::optional<unsigned> cpus;
  std::istringstream lines(*membership);
  // "ID:CONTROLLERS:PATH"; v2's line is "0::PATH".
  for (std::string line; std::getline(lines, line);) {
    auto first = line.find(':');
    auto second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    std::string_view controllers = std::string_view(line).substr(first + 1, second - first - 1);
    std::string_view path = std::string_view(line).substr(second + 1);
    if (line.compare(0, first, "0") == 0 && controllers.empty()) {
      for (const auto& folder : folders_up(std::string(kCgroupRoot), path))
        if (auto text = sources.read(folder + "/cpu.max")) cpus = smaller(cpus, cpus_of_cpu_max(*text));
    } else if (names_cpu_controller(controllers)) {
      for (const auto& folder : folders_up(std::string(kCgroupRoot) + "/" + std::string(controllers), path))
        cpus = smaller(cpus, cpus_of_cfs(sources.read(folder + "/cpu.cfs_quota_us"),
                                         sources.read(folder + "/cpu.cfs_period_us")));
    }
  }
  return cpus;
}

}  // namespace

unsigned usable_cpus(const CpuSources& sources) {
  auto cpus = sources.affinity();
  unsigned count = cpus && *cpus > 0 ? *cpus : std::thread::hardware_concurrency();
  if (auto granted = cgroup_cpus(sources)) count = std::min(count, *granted);
  return std::max(count, 1u);
}

unsigned usable_cpus() { return usable_cpus(system_cpu_sources()); }

}  // namespace plenovar::platform
