#include <windows.h>

#include <bit>
#include <cstdint>

#include "platform/tasks/usable_cpus.h"

namespace plenovar::platform {

CpuSources system_cpu_sources() {
  return {
      []() -> std::optional<unsigned> {
        DWORD all = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
        // A mask narrower than the system's is the process's own choice (or
        // its starter's): it runs on those CPUs only. An unrestricted
        // process may use every group's processors.
        DWORD_PTR mine = 0, system = 0;
        if (GetProcessAffinityMask(GetCurrentProcess(), &mine, &system) && mine != 0 && mine != system)
          return static_cast<unsigned>(std::popcount(static_cast<std::uint64_t>(mine)));
        if (all == 0) return std::nullopt;
        return static_cast<unsigned>(all);
      },
      // No cgroups; a job object's CPU rate is not read.
      [](const std::string&) -> std::optional<std::string> { return std::nullopt; },
  };
}

}  // namespace plenovar::platform
