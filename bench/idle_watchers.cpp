// CPU time of the two request-folder watchers (screen moves, approvals) in
// the real program while it sits idle in its runtime window, with the
// request folders missing and with them present and empty.
//
// The watchers are the program's threads that keep the process's own name
// and sleep in clock_nanosleep between passes; their time on a CPU comes
// from /proc/<pid>/task/<tid>/schedstat at the start and the end of each
// sample. Needs a display; run it in a network of its own (unshare -n): the
// program's update check reaches for the fixed update server port.
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench_figures.h"
#include "temp_dir.h"

namespace fs = std::filesystem;
using namespace plenovar;

namespace {

constexpr int kSettleSeconds = 5;
constexpr int kSampleSeconds = 30;
constexpr double kAimPercent = 0.08;

extern "C" char** environ;

std::string first_line(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

// Threads named like the process that sleep in clock_nanosleep.
std::vector<std::string> watcher_threads(pid_t pid) {
  std::vector<std::string> found;
  fs::path tasks = fs::path("/proc") / std::to_string(pid) / "task";
  std::error_code error;
  for (const auto& task : fs::directory_iterator(tasks, error)) {
    if (first_line(task.path() / "comm") != "plenovar-cloud") continue;
    auto call = first_line(task.path() / "syscall");
    if (call.substr(0, call.find(' ')) == std::to_string(SYS_clock_nanosleep))
      found.push_back(task.path().filename().string());
  }
  return found;
}

unsigned long long cpu_ns(pid_t pid, const std::string& tid) {
  fs::path schedstat = fs::path("/proc") / std::to_string(pid) / "task" / tid / "schedstat";
  return std::strtoull(first_line(schedstat).c_str(), nullptr, 10);
}

struct Sample {
  double percent = -1;  // of one core, both watchers together
  std::size_t threads = 0;
};

Sample measure(const fs::path& program, const fs::path& data) {
  pid_t pid = fork();
  if (pid == 0) {
    setenv("LOCALAPPDATA", data.c_str(), 1);
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  std::this_thread::sleep_for(std::chrono::seconds(kSettleSeconds));
  // Sampled a few times: a watcher busy in its pass is not asleep.
  std::map<std::string, unsigned long long> start;
  for (int look = 0; look < 20 && start.size() < 2; ++look) {
    for (const auto& tid : watcher_threads(pid))
      if (!start.contains(tid)) start[tid] = cpu_ns(pid, tid);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  long long begin = bench::monotonic_ns();
  std::this_thread::sleep_for(std::chrono::seconds(kSampleSeconds));
  unsigned long long used = 0;
  for (const auto& [tid, at_start] : start) used += cpu_ns(pid, tid) - at_start;
  double elapsed = static_cast<double>(bench::monotonic_ns() - begin);
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return {100.0 * static_cast<double>(used) / elapsed, start.size()};
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  fs::path program_dir = argc > 1 ? fs::path(argv[1]) : fs::path(PLENOVAR_PROGRAM_DIR);
  // An install folder without a runtime lock: the runtime window opens, its
  // preparation fails at once, and the program waits.
  testing::TempDir root;
  fs::path install = root.mkdir("install");
  for (const char* file : {"plenovar-cloud", "plenovar-cloud-gtk.so"})
    fs::copy_file(program_dir / file, install / file);
  struct Case {
    const char* name;
    fs::path data;
  };
  Case cases[] = {{"request folders missing", root.mkdir("missing")}, {"request folders empty", root.mkdir("empty")}};
  for (const char* folder : {"screen-moves", "approvals"}) fs::create_directories(cases[1].data / "PlenovarCloud" / folder);
  fs::create_directories(cases[0].data / "PlenovarCloud");

  bench::print_load("at start");
  std::vector<double> percents[std::size(cases)];
  for (int run = 0; run < bench::kRuns; ++run) {
    for (std::size_t c = 0; c < std::size(cases); ++c) {
      auto sample = measure(install / "plenovar-cloud", cases[c].data);
      percents[c].push_back(sample.percent);
      std::printf("  run %d %-26s %.4f %% of a core (%zu watcher threads found)\n", run + 1, cases[c].name,
                  sample.percent, sample.threads);
    }
  }
  bench::print_load("at end");
  std::printf("\nmedians of %d runs of %d s each\n", bench::kRuns, kSampleSeconds);
  for (std::size_t c = 0; c < std::size(cases); ++c) {
    double percent = bench::median(percents[c]);
    bench::print_against_aim(cases[c].name, percent, "%", "<= 0.08", percent <= kAimPercent);
  }
  return 0;
}
