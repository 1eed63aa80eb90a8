// CPU time of the two request-folder watchers (screen moves, approvals) in
// the real program while it sits idle in its runtime window: with the
// request folders missing, present and empty, and present with a few files
// that are no requests.
//
// The watchers are the program's threads that keep the process's own name
// and sleep in clock_nanosleep between passes; their time on a CPU comes
// from /proc/<pid>/task/<tid>/schedstat at the start and the end of each
// sample. Beside each sample, over the same period, a control: a process
// whose two threads only sleep at the watchers' pace. On a virtual machine a
// wake-up alone can cost a good part of the aim, so what the watchers' own
// work adds is their figure less the control's.
//
// Needs a display; run it in a network of its own (unshare -n): the
// program's update check reaches for the fixed update server port.
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "ai/screen_moves.h"
#include "approvals/approvals.h"
#include "bench_figures.h"
#include "bench_install.h"
#include "temp_dir.h"

namespace fs = std::filesystem;
using namespace plenovar;

namespace {

constexpr int kSettleSeconds = 5;
constexpr int kSampleSeconds = 30;
constexpr double kAimPercent = 0.08;

std::string first_line(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

fs::path tasks_of(pid_t pid) { return fs::path("/proc") / std::to_string(pid) / "task"; }

// Threads named like the process that sleep in clock_nanosleep.
std::vector<std::string> watcher_threads(pid_t pid) {
  std::vector<std::string> found;
  std::error_code error;
  for (const auto& task : fs::directory_iterator(tasks_of(pid), error)) {
    if (first_line(task.path() / "comm") != "plenovar-cloud") continue;
    auto call = first_line(task.path() / "syscall");
    if (call.substr(0, call.find(' ')) == std::to_string(SYS_clock_nanosleep))
      found.push_back(task.path().filename().string());
  }
  return found;
}

unsigned long long cpu_ns(pid_t pid, const std::string& tid) {
  return std::strtoull(first_line(tasks_of(pid) / tid / "schedstat").c_str(), nullptr, 10);
}

// CPU time of the listed threads of a process, by thread.
using ThreadTimes = std::map<std::string, unsigned long long>;

unsigned long long used_since(pid_t pid, const ThreadTimes& start) {
  unsigned long long used = 0;
  for (const auto& [tid, at_start] : start) used += cpu_ns(pid, tid) - at_start;
  return used;
}

// The control: two threads that do nothing but sleep at the watchers' pace.
pid_t start_bare_wakeups() {
  pid_t pid = fork();
  if (pid != 0) return pid;
  auto sleep_at = [](std::chrono::milliseconds pause) {
    for (;;) std::this_thread::sleep_for(pause);
  };
  std::thread screen_moves(sleep_at, kScreenMovePause);
  std::thread approvals(sleep_at, ApprovalWatchSettings{}.interval);
  screen_moves.join();
  _exit(0);
}

ThreadTimes bare_wakeup_threads(pid_t pid) {
  ThreadTimes found;
  // The two sleeping threads; the main thread only waits in join.
  for (int look = 0; look < 20 && found.size() < 2; ++look) {
    std::error_code error;
    for (const auto& task : fs::directory_iterator(tasks_of(pid), error)) {
      auto tid = task.path().filename().string();
      if (tid != std::to_string(pid) && !found.contains(tid)) found[tid] = cpu_ns(pid, tid);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return found;
}

struct Sample {
  double watchers = -1;  // percent of one core, both watchers together
  double bare = -1;      // the control's two threads, over the same period
  std::size_t threads = 0;
};

void end_process(pid_t pid) {
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

Sample measure(const fs::path& program, const fs::path& data) {
  pid_t pid = fork();
  if (pid == 0) {
    setenv("LOCALAPPDATA", data.c_str(), 1);
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  pid_t control = start_bare_wakeups();
  std::this_thread::sleep_for(std::chrono::seconds(kSettleSeconds));
  // Sampled a few times: a watcher busy in its pass is not asleep.
  ThreadTimes start;
  for (int look = 0; look < 20 && start.size() < 2; ++look) {
    for (const auto& tid : watcher_threads(pid))
      if (!start.contains(tid)) start[tid] = cpu_ns(pid, tid);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ThreadTimes control_start = bare_wakeup_threads(control);
  long long begin = bench::monotonic_ns();
  std::this_thread::sleep_for(std::chrono::seconds(kSampleSeconds));
  unsigned long long used = used_since(pid, start);
  unsigned long long control_used = used_since(control, control_start);
  double elapsed = static_cast<double>(bench::monotonic_ns() - begin);
  end_process(pid);
  end_process(control);
  return {100.0 * static_cast<double>(used) / elapsed, 100.0 * static_cast<double>(control_used) / elapsed,
          start.size()};
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  fs::path program_dir = argc > 1 ? fs::path(argv[1]) : fs::path(PLENOVAR_PROGRAM_DIR);
  // An install folder without a runtime lock: the runtime window opens, its
  // preparation fails at once, and the program waits.
  testing::TempDir root;
  fs::path install = root.mkdir("install");
  bench::copy_program(program_dir, install);
  struct Case {
    const char* name;
    fs::path data;
  };
  Case cases[] = {{"request folders missing", root.mkdir("missing")},
                  {"request folders empty", root.mkdir("empty")},
                  {"request folders with other files", root.mkdir("others")}};
  fs::create_directories(cases[0].data / "PlenovarCloud");
  for (const char* folder : {"screen-moves", "approvals"}) {
    fs::create_directories(cases[1].data / "PlenovarCloud" / folder);
    fs::path others = cases[2].data / "PlenovarCloud" / folder;
    fs::create_directories(others);
    for (const char* name : {"notes.txt", "0123.result", "x.tmp"}) std::ofstream(others / name).put('x');
  }

  bench::print_load("at start");
  std::vector<double> watchers[std::size(cases)], bare[std::size(cases)];
  for (int run = 0; run < bench::kRuns; ++run) {
    for (std::size_t c = 0; c < std::size(cases); ++c) {
      auto sample = measure(install / "plenovar-cloud", cases[c].data);
      watchers[c].push_back(sample.watchers);
      bare[c].push_back(sample.bare);
      std::printf("  run %d %-34s %.4f %% of a core (%zu watcher threads found); bare wake-ups %.4f %%\n",
                  run + 1, cases[c].name, sample.watchers, sample.threads, sample.bare);
    }
  }
  bench::print_load("at end");
  std::printf("\nmedians of %d runs of %d s each\n", bench::kRuns, kSampleSeconds);
  for (std::size_t c = 0; c < std::size(cases); ++c) {
    double percent = bench::median(watchers[c]);
    bench::print_against_aim(cases[c].name, percent, "%", "<= 0.08", percent <= kAimPercent);
    std::printf("  %-44s %8.4f %%   (bare wake-ups %.4f %%)\n", "  less the bare wake-ups",
                percent - bench::median(bare[c]), bench::median(bare[c]));
  }
  return 0;
}
