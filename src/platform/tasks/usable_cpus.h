// The CPUs this process may run on: the ones its affinity mask allows,
// reduced to what a cgroup's CPU quota buys where one is set, never fewer
// than one. Pools size their threads from it: a program pinned to one core,
// or a container granted two, gains nothing from threads for the machine's
// eight, and pays for them in memory and switches.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace plenovar::platform {

// What the count is made from; tests replace the system's.
struct CpuSources {
  // The CPUs in the process's affinity mask; nothing when the system cannot
  // tell.
  std::function<std::optional<unsigned>()> affinity;
  // The text of a small system file (/proc/self/cgroup, a cgroup's CPU
  // controls); nothing when there is no such file.
  std::function<std::optional<std::string>(const std::string& path)> read;
};

CpuSources system_cpu_sources();

unsigned usable_cpus(const CpuSources& sources);

// The system's count, read afresh on every call.
unsigned usable_cpus();

}  // namespace plenovar::platform
