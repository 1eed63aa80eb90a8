#include "platform/process/process_posix.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstring>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/fs/files.h"
#include "temp_dir.h"

namespace plenovar::platform {
namespace {

using plenovar::testing::ScopedEnv;
using plenovar::testing::TempDir;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

const fs::path kFixtures = fs::path(PLENOVAR_TEST_SOURCE_DIR) / "tests/fixtures";

// An install folder with the stand-in interpreter and launcher kit.
struct Install {
  Install() {
    fs::create_directories(dir.path() / "runtime/python");
    fs::copy_file(kFixtures / "runtime/python.exe", python());
    fs::copy(kFixtures / "kit", dir.path() / "kit", fs::copy_options::recursive);
  }
  fs::path python() const { return dir.path() / "runtime/python/python.exe"; }
  ProcessSpec spec(const std::string& script, std::vector<std::string> args = {}) const {
    ProcessSpec spec;
    spec.program = python();
    spec.args = {"-X", "utf8", script};
    spec.args.insert(spec.args.end(), args.begin(), args.end());
    spec.working_dir = dir.path();
    return spec;
  }
  ProcessSpec launcher(const std::string& word) const {
    auto spec = this->spec((dir.path() / "kit/launcher.py").string(), {word});
    spec.env = {{"PLAYWRIGHT_BROWSERS_PATH", (dir.path() / "runtime/browsers").string()}};
    return spec;
  }
  nlohmann::json last_run() const {
    auto log = read_file(dir.path() / "launcher-runs.jsonl").value();
    log.pop_back();
    return nlohmann::json::parse(log.substr(log.rfind('\n') + 1));
  }
  TempDir dir;
};

int wait_for_exit(Child& child) {
  for (int i = 0; i < 3000; ++i) {
    auto state = child.try_wait();
    EXPECT_TRUE(state);
    if (state && *state) return **state;
    std::this_thread::sleep_for(10ms);
  }
  ADD_FAILURE() << "child did not end";
  return -1;
}

// Generous: a loaded machine can take seconds to start and end a Python child.
bool process_gone(int pid) {
  for (int i = 0; i < 3000; ++i) {
    if (!fs::exists("/proc/" + std::to_string(pid))) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

TEST(PosixProcess, RunsTheLauncherWithArgvFolderAndEnvironment) {
  Install install;
  PosixProcessLauncher launcher;
  auto spec = install.launcher("console");
  spec.creation_flags = CREATE_NO_WINDOW;
  auto child = launcher.spawn(spec);
  ASSERT_TRUE(child) << child.error();
  EXPECT_EQ(wait_for_exit(**child), 0);
  auto run = install.last_run();
  EXPECT_EQ(run["word"], "console");
  EXPECT_EQ(run["argv"], nlohmann::json({install.python().string(), "-X", "utf8",
                                         (install.dir.path() / "kit/launcher.py").string(), "console"}));
  EXPECT_EQ(run["cwd"], install.dir.path().string());
  EXPECT_EQ(run["browsers"], (install.dir.path() / "runtime/browsers").string());
  EXPECT_EQ(run["own_session"], true);
  EXPECT_EQ(run["stdin_tty"], false);
  EXPECT_EQ(run["pid"], (*child)->id());
}

TEST(PosixProcess, AdditionsReplaceInheritedVariables) {
  Install install;
  ScopedEnv inherited("PLENOVAR_PROCESS_TEST", "inherited");
  ScopedEnv replaced("PLAYWRIGHT_BROWSERS_PATH", "/somewhere/else");
  auto script = install.dir.write("env.py",
                                  "import os, sys\n"
                                  "sys.stdout.write(os.environ['PLENOVAR_PROCESS_TEST'] + '|' +\n"
                                  "  os.environ['PLAYWRIGHT_BROWSERS_PATH'] + '|' + str(sum(1 for k in os.environ if k == 'PLAYWRIGHT_BROWSERS_PATH')))\n");
  auto spec = install.spec(script.string());
  spec.env = {{"PLAYWRIGHT_BROWSERS_PATH", "/install/runtime/browsers"}};
  spec.stdout_mode = Stdio::Piped;
  auto output = PosixProcessLauncher().spawn(spec).value()->wait_with_output();
  ASSERT_TRUE(output);
  EXPECT_EQ(output->stdout_text, "inherited|/install/runtime/browsers|1");
}

TEST(PosixProcess, PipesCarryInputAndOutputWithoutDeadlock) {
  Install install;
  PosixProcessLauncher launcher;
  auto spec = install.launcher("kaipoke-request");
  spec.creation_flags = CREATE_NO_WINDOW;
  spec.stdin_mode = Stdio::Piped;
  spec.stdout_mode = Stdio::Piped;
  spec.stderr_mode = Stdio::Null;
  auto child = launcher.spawn(spec).value();
  ASSERT_TRUE(child->write_stdin_and_close(R"({"operation":"ready"})"));
  auto output = child->wait_with_output();
  ASSERT_TRUE(output);
  EXPECT_EQ(output->exit_code, 0);
  EXPECT_EQ(nlohmann::json::parse(output->stdout_text), nlohmann::json::parse(R"({"received":{"operation":"ready"}})"));

  // Two megabytes on each stream, written in turns.
  auto noisy = install.dir.write("noisy.py",
                                 "import sys\n"
                                 "for i in range(256):\n"
                                 "    sys.stdout.write('o' * 8192); sys.stdout.flush()\n"
                                 "    sys.stderr.write('e' * 8192); sys.stderr.flush()\n"
                                 "sys.exit(7)\n");
  auto both = install.spec(noisy.string());
  both.stdout_mode = Stdio::Piped;
  both.stderr_mode = Stdio::Piped;
  auto collected = launcher.spawn(both).value()->wait_with_output();
  ASSERT_TRUE(collected);
  EXPECT_EQ(collected->exit_code, 7);
  EXPECT_EQ(collected->stdout_text, std::string(256 * 8192, 'o'));
  EXPECT_EQ(collected->stderr_text, std::string(256 * 8192, 'e'));

  // Kept to a limit, each stream is still read to its end: the child is
  // never left blocked on a full pipe.
  both.kept_output_bytes = 1000;
  auto kept = launcher.spawn(both).value()->wait_with_output();
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->exit_code, 7);
  EXPECT_EQ(kept->stdout_text, std::string(1000, 'o'));
  EXPECT_EQ(kept->stderr_text, std::string(1000, 'e'));
}

TEST(PosixProcess, NullStreamsDiscardOutput) {
  Install install;
  auto script = install.dir.write("talk.py",
                                  "import sys\nprint('out'); print('err', file=sys.stderr)\n"
                                  "print(sys.stdin.read() == '', file=open('stdin-was-empty', 'w'))\n");
  auto spec = install.spec(script.string());
  spec.stdin_mode = Stdio::Null;
  spec.stdout_mode = Stdio::Null;
  spec.stderr_mode = Stdio::Null;
  auto output = PosixProcessLauncher().spawn(spec).value()->wait_with_output();
  ASSERT_TRUE(output);
  EXPECT_EQ(output->exit_code, 0);
  EXPECT_EQ(output->stdout_text, "");
  EXPECT_EQ(read_file(install.dir.path() / "stdin-was-empty").value(), "True\n");
}

TEST(PosixProcess, KillEndsTheChildOnce) {
  Install install;
  auto spec = install.launcher("kaipoke");
  spec.creation_flags = CREATE_NO_WINDOW;
  spec.stdout_mode = Stdio::Null;
  auto child = PosixProcessLauncher().spawn(spec).value();
  EXPECT_EQ(child->try_wait().value(), std::nullopt);
  ASSERT_TRUE(child->kill());
  EXPECT_EQ(wait_for_exit(*child), 128 + SIGKILL);
  EXPECT_FALSE(child->kill());  // reaped: its id is no longer ours to signal
}

TEST(PosixProcess, DroppedChildrenLeaveNoZombie) {
  Install install;
  PosixProcessLauncher launcher;
  int quick, slow;
  {
    auto child = launcher.spawn(install.launcher("browser")).value();
    quick = child->id();
  }
  {
    auto spec = install.launcher("kaipoke");
    spec.creation_flags = CREATE_NO_WINDOW;
    auto child = launcher.spawn(spec).value();
    slow = child->id();
  }
  EXPECT_TRUE(process_gone(quick));
  ASSERT_EQ(::kill(slow, SIGKILL), 0);
  EXPECT_TRUE(process_gone(slow));
}

TEST(PosixProcess, FailuresAreValues) {
  Install install;
  PosixProcessLauncher launcher;
  ProcessSpec missing;
  missing.program = install.dir.path() / "no-such-program";
  EXPECT_FALSE(launcher.spawn(missing));
  auto in_missing_folder = install.launcher("browser");
  in_missing_folder.working_dir = install.dir.path() / "no-such-folder";
  EXPECT_FALSE(launcher.spawn(in_missing_folder));

  // A reader that is gone fails the write; this process lives on.
  auto quit = install.dir.write("quit.py", "import os\nos.close(0)\n");
  auto spec = install.spec(quit.string());
  spec.stdin_mode = Stdio::Piped;
  auto child = launcher.spawn(spec).value();
  std::this_thread::sleep_for(300ms);
  auto write = child->write_stdin_and_close(std::string(1 << 20, 'x'));
  EXPECT_FALSE(write);
  EXPECT_FALSE(child->write_stdin_and_close("again"));
  EXPECT_EQ(child->wait_with_output().value().exit_code, 0);
}

// A stand-in terminal emulator: records its arguments, then runs the
// command that follows `flag` (with a search path that finds python3).
fs::path stand_in_terminal(const fs::path& folder, const std::string& name, const std::string& flag) {
  auto path = folder / name;
  write_file(path, "#!/bin/sh\n"
                   "PATH=/usr/local/bin:/usr/bin:/bin\n"
                   "echo \"$(basename \"$0\") $@\" > \"$(dirname \"$0\")/../terminal-args\"\n"
                   "[ \"$1\" = " + flag + " ] && shift\n"
                   "exec \"$@\"\n").value();
  fs::permissions(path, fs::perms::owner_all);
  return path;
}

TEST(PosixProcess, NewConsoleRunsInsideTheDesktopsTerminalOrFails) {
  Install install;
  auto spec = install.launcher("codex");
  spec.creation_flags = CREATE_NEW_CONSOLE;
  const std::string command = install.python().string() + " -X utf8 " +
                              (install.dir.path() / "kit/launcher.py").string() + " codex\n";
  auto terminals = install.dir.mkdir("bin");
  ScopedEnv display("DISPLAY", ":9");
  ScopedEnv no_wayland("WAYLAND_DISPLAY", nullptr);
  ScopedEnv path("PATH", terminals.c_str());
  PosixProcessLauncher launcher;

  // No emulator on the search path: the start fails and nothing runs.
  EXPECT_FALSE(launcher.spawn(spec));
  EXPECT_FALSE(fs::exists(install.dir.path() / "launcher-runs.jsonl"));

  // A common emulator found by its name, with its own way to take a command.
  stand_in_terminal(terminals, "xterm", "-e");
  auto child = launcher.spawn(spec).value();
  EXPECT_EQ(wait_for_exit(*child), 0);
  EXPECT_EQ(read_file(install.dir.path() / "terminal-args").value(), "xterm -e " + command);
  EXPECT_EQ(install.last_run()["word"], "codex");

  // The desktop's chosen emulator comes first.
  stand_in_terminal(terminals, "gnome-terminal", "--");
  child = launcher.spawn(spec).value();
  EXPECT_EQ(wait_for_exit(*child), 0);
  EXPECT_EQ(read_file(install.dir.path() / "terminal-args").value(), "gnome-terminal -- " + command);
  stand_in_terminal(terminals, "x-terminal-emulator", "-e");
  child = launcher.spawn(spec).value();
  EXPECT_EQ(wait_for_exit(*child), 0);
  EXPECT_EQ(read_file(install.dir.path() / "terminal-args").value(), "x-terminal-emulator -e " + command);

  // With no display no terminal can be seen.
  ScopedEnv no_display("DISPLAY", nullptr);
  EXPECT_FALSE(launcher.spawn(spec));
}

// The SIGKILL bit of a process's pending signals in /proc.
bool kill_pending(int pid) {
  std::string status = read_file("/proc/" + std::to_string(pid) + "/status").value_or("");
  for (const char* field : {"\nSigPnd:\t", "\nShdPnd:\t"}) {
    auto at = status.find(field);
    if (at == std::string::npos) continue;
    auto mask = std::stoull(status.substr(at + std::strlen(field), 16), nullptr, 16);
    if (mask & (1ull << (SIGKILL - 1))) return true;
  }
  return false;
}

TEST(PosixProcess, TrackedChildrenEndWithTheLauncherNotWithTheThreadThatStartedThem) {
  Install install;
  // The child reports its parent-death signal, then waits.
  auto script = install.dir.write("parent_death.py",
                                  "import ctypes, os, sys, time\n"
                                  "signal = ctypes.c_int(0)\n"
                                  "ctypes.CDLL(None).prctl(2, ctypes.byref(signal))\n"
                                  "open(sys.argv[1] + '.tmp', 'w').write(str(signal.value))\n"
                                  "os.rename(sys.argv[1] + '.tmp', sys.argv[1])\n"
                                  "time.sleep(3600)\n");
  auto launcher = std::make_unique<PosixProcessLauncher>();
  // Started from a thread that has ended by the time this returns.
  auto start = [&](bool tracked, const char* report) {
    auto spec = install.spec(script.string(), {(install.dir.path() / report).string()});
    spec.creation_flags = CREATE_NO_WINDOW;
    spec.ends_with_this_process = tracked;
    std::unique_ptr<Child> child;
    pid_t thread_id = 0;
    std::thread([&] {
      thread_id = ::gettid();
      if (auto spawned = launcher->spawn(spec)) child = std::move(*spawned);
    }).join();
    auto task = fs::path("/proc/self/task") / std::to_string(thread_id);
    for (int i = 0; i < 3000 && fs::exists(task); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(fs::exists(task));
    return child;
  };
  auto tracked = start(true, "tracked");
  auto let_go = start(false, "let-go");
  ASSERT_TRUE(tracked && let_go);
  auto report = [&](const char* name) {
    for (int i = 0; i < 3000 && !fs::exists(install.dir.path() / name); ++i) std::this_thread::sleep_for(10ms);
    return read_file(install.dir.path() / name).value_or("no report");
  };
  EXPECT_EQ(report("tracked"), std::to_string(SIGKILL));
  EXPECT_EQ(report("let-go"), "0");
  EXPECT_EQ(tracked->try_wait().value(), std::nullopt);
  EXPECT_FALSE(kill_pending(tracked->id())) << "the end of the starting thread must not end the child";

  launcher.reset();  // its thread ends: in the program, when the process ends
  EXPECT_EQ(wait_for_exit(*tracked), 128 + SIGKILL);
  EXPECT_EQ(let_go->try_wait().value(), std::nullopt);
  ASSERT_TRUE(let_go->kill());
  EXPECT_EQ(wait_for_exit(*let_go), 128 + SIGKILL);
}

}  // namespace
}  // namespace plenovar::platform
