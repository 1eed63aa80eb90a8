/*
 * Checks how usable_cpus combines the affinity CPU count with cgroup v1 and v2 CPU quotas, fed
 * through fake CpuSources instead of the real system. Each Case gives an affinity, a map from file
 * path to contents, and the expected count; a path missing from the map reads as absent. The cases
 * show that a quota is divided by its period and rounded up, that the result is never below one
 * nor above the affinity, that the smallest limit on the cgroup path or any parent wins, and that
 * unreadable or unlimited controls leave the affinity unchanged.
 */
#include "platform/tasks/usable_cpus.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace plenovar::platform {
namespace {

struct Case {
  const char* name;
  unsigned affinity;
  std::map<std::string, std::string> files;
  unsigned expected;
};

// Both lambdas capture the Case by reference, so the Case must outlive the returned CpuSources.
CpuSources fake(const Case& c) {
  return {[&c]() -> std::optional<unsigned> { return c.affinity; },
          [&c](const std::string& path) -> std::optional<std::string> {
            auto found = c.files.find(path);
            if (found == c.files.end()) return std::nullopt;
            return found->second;
          }};
}

// Worked numbers: 150000 / 100000 is 1.5, rounded up to 2; 20000 / 100000 is 0.2, raised to 1;
// v1's 250000 / 100000 gives 3; min(1, 4) stays 1.
TEST(UsableCpus, AffinityReducedByTheSmallestCgroupQuota) {
  const Case cases[] = {
      {"no cgroup files", 8, {}, 8},
      {"v2 without a limit",
       8,
       {{"/proc/self/cgroup", "0::/user.slice/app.scope\n"},
        {"/sys/fs/cgroup/user.slice/app.scope/cpu.max", "max 100000\n"}},
       8},
      {"v2 quota of one and a half CPUs",
       8,
       {{"/proc/self/cgroup", "0::/app\n"}, {"/sys/fs/cgroup/app/cpu.max", "150000 100000\n"}},
       2},
      {"v2 quota below one CPU still runs one",
       8,
       {{"/proc/self/cgroup", "0::/app\n"}, {"/sys/fs/cgroup/app/cpu.max", "20000 100000\n"}},
       1},
      {"affinity smaller than the quota",
       1,
       {{"/proc/self/cgroup", "0::/app\n"}, {"/sys/fs/cgroup/app/cpu.max", "400000 100000\n"}},
       1},
      {"a parent's limit holds for its children",
       8,
       {{"/proc/self/cgroup", "0::/a/b\n"},
        {"/sys/fs/cgroup/a/b/cpu.max", "max 100000\n"},
        {"/sys/fs/cgroup/a/cpu.max", "300000 100000\n"}},
       3},
      {"a container's own cgroup at the mount's root",
       8,
       {{"/proc/self/cgroup", "0::/\n"}, {"/sys/fs/cgroup/cpu.max", "200000 100000\n"}},
       2},
      {"v1 quota",
       8,
       {{"/proc/self/cgroup", "12:memory:/x\n4:cpu,cpuacct:/docker/x\n"},
        {"/sys/fs/cgroup/cpu,cpuacct/docker/x/cpu.cfs_quota_us", "250000\n"},
        {"/sys/fs/cgroup/cpu,cpuacct/docker/x/cpu.cfs_period_us", "100000\n"}},
       3},
      {"v1 without a limit",
       8,
       {{"/proc/self/cgroup", "4:cpu,cpuacct:/docker/x\n"},
        {"/sys/fs/cgroup/cpu,cpuacct/docker/x/cpu.cfs_quota_us", "-1\n"},
        {"/sys/fs/cgroup/cpu,cpuacct/docker/x/cpu.cfs_period_us", "100000\n"}},
       8},
      {"unreadable controls change nothing",
       6,
       {{"/proc/self/cgroup", "0::/app\ngarbage\n"}, {"/sys/fs/cgroup/app/cpu.max", "lots 100000\n"}},
       6},
  };
  // The case name is streamed into each failure so a mismatch names its case.
  for (const auto& c : cases) EXPECT_EQ(usable_cpus(fake(c)), c.expected) << c.name;
}

}  // namespace
}  // namespace plenovar::platform
