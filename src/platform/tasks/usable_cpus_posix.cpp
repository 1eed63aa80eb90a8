#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include "platform/tasks/usable_cpus.h"

namespace plenovar::platform {

namespace {

// Enough for every control file the count reads; a longer one is no such file.
constexpr std::size_t kLongestControl = 64 * 1024;

// A kernel file under /proc or /sys, read here rather than through the
// file layer, which sits above the task pools that need the count.
std::optional<std::string> read_control(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buffer[4096];
  ssize_t got = 0;
  while (text.size() < kLongestControl && (got = ::read(fd, buffer, sizeof buffer)) > 0)
    text.append(buffer, static_cast<std::size_t>(got));
  ::close(fd);
  if (got < 0 || text.size() >= kLongestControl) return std::nullopt;
  return text;
}

}  // namespace

CpuSources system_cpu_sources() {
  return {
      []() -> std::optional<unsigned> {
        cpu_set_t cpus;
        CPU_ZERO(&cpus);
        if (sched_getaffinity(0, sizeof cpus, &cpus) != 0) return std::nullopt;
        return static_cast<unsigned>(CPU_COUNT(&cpus));
      },
      read_control,
  };
}

}  // namespace plenovar::platform
