/*
 * Spawns a Python interpreter from the test fixtures through PosixProcessLauncher and checks argv,
 * working folder, environment, pipes, null streams, kill, reaping, spawn failures and the terminal
 * wrapper. Each test builds an Install in a fresh TempDir, shapes a ProcessSpec from it, spawns,
 * and judges the child by its exit code, its piped output, or the last JSON line in
 * launcher-runs.jsonl, read back through last_run. wait_for_exit and process_gone poll with a
 * bound rather than block, so a stuck child fails the test instead of hanging it.
 */
#include "platform/process_posix.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/files.h"
#include "temp_dir.h"

namespace plenovar::platform {
namespace {

using plenovar::testing::ScopedEnv;
using plenovar::testing::TempDir;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// PLENOVAR_TEST_SOURCE_DIR comes from the build, so the fixture tree is read from the source
// folder, not the build folder.
const fs::path kFixtures = fs::path(PLENOVAR_TEST_SOURCE_DIR) / "tests/fixtures";

// An install folder with the stand-in interpreter and launcher kit.
struct Install {
  // The runtime/python folder must exist first, because copy_file does not create missing parent
  // folders.
  Install() {
    fs::create_directories(dir.path() / "runtime/python");
    fs::copy_file(kFixtures / "runtime/python.exe", python());
    fs::copy(kFixtures / "kit", dir.path() / "kit", fs::copy_options::recursive);
  }
  fs::path python() const { return dir.path() / "runtime/python/python.exe"; }
  // The working folder is the install root, so relative files that scripts open, such as
  // stdin-was-empty, land inside the TempDir.
  ProcessSpec spec(const std::string& script, std::vector<std::string> args = {}) const {
    ProcessSpec spec;
    spec.program = python();
    spec.args = {"-X", "utf8", script};
    spec.args.insert(spec.args.end(), args.begin(), args.end());
    spec.working_dir = dir.path();
    return spec;
  }
  // env carries only the addition; the rest of the environment is inherited, as
  // AdditionsReplaceInheritedVariables shows.
  ProcessSpec launcher(const std::string& word) const {
    auto spec = this->spec((dir.path() / "kit/launcher.py").string(), {word});
    spec.env = {{"PLAYWRIGHT_BROWSERS_PATH", (dir.path() / "runtime/browsers").string()}};
    return spec;
  }
  // The log ends in a newline, so pop_back drops it and rfind finds the break before the last
  // record; with one record rfind gives npos, npos + 1 wraps to 0, and the whole log is parsed.
  nlohmann::json last_run() const {
    auto log = read_file(dir.path() / "launcher-runs.jsonl").value();
    log.pop_back();
    return nlohmann::json::parse(log.substr(log.rfind('\n') + 1));
  }
  TempDir dir;
};

// At most 3000 polls of 10 ms, about 30 seconds; try_wait fails as a whole on error and yields an
// empty optional while the child still runs.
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
  // A zombie keeps its /proc entry, so the entry vanishing shows the child was both ended and
  // reaped.
  for (int i = 0; i < 3000; ++i) {
    if (!fs::exists("/proc/" + std::to_string(pid))) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

TEST(PosixProcess, RunsTheLauncherWithArgvFolderAndEnvironment) {
  Install install;
  PosixProcessLauncher launcher(std::nullopt);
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
  // The recorded pid is the child's own, so the launcher starts the interpreter itself rather than
  // through an extra process.
  EXPECT_EQ(run["pid"], (*child)->id());
}

// The count of 1 shows that an added variable replaces the inherited one instead of appearing
// twice.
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
  // value() throws if spawn fails, which fails the test with the error.
  auto output = PosixProcessLauncher(std::nullopt).spawn(spec).value()->wait_with_output();
  ASSERT_TRUE(output);
  EXPECT_EQ(output->stdout_text, "inherited|/install/runtime/browsers|1");
}

TEST(PosixProcess, PipesCarryInputAndOutputWithoutDeadlock) {
  Install install;
  PosixProcessLauncher launcher(std::nullopt);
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
  // Each stream gets 256 × 8192 = 2,097,152 bytes in alternating flushed chunks, so reading one
  // pipe to its end before the other would leave the child blocked on the full one.
  auto collected = launcher.spawn(both).value()->wait_with_output();
  ASSERT_TRUE(collected);
  EXPECT_EQ(collected->exit_code, 7);
  EXPECT_EQ(collected->stdout_text, std::string(256 * 8192, 'o'));
  EXPECT_EQ(collected->stderr_text, std::string(256 * 8192, 'e'));
}

// A Null stdin gives the script an immediate end of input, so read() returns an empty string and
// the file holds True.
TEST(PosixProcess, NullStreamsDiscardOutput) {
  Install install;
  auto script = install.dir.write("talk.py",
                                  "import sys\nprint('out'); print('err', file=sys.stderr)\n"
                                  "print(sys.stdin.read() == '', file=open('stdin-was-empty', 'w'))\n");
  auto spec = install.spec(script.string());
  spec.stdin_mode = Stdio::Null;
  spec.stdout_mode = Stdio::Null;
  spec.stderr_mode = Stdio::Null;
  auto output = PosixProcessLauncher(std::nullopt).spawn(spec).value()->wait_with_output();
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
  auto child = PosixProcessLauncher(std::nullopt).spawn(spec).value();
  EXPECT_EQ(child->try_wait().value(), std::nullopt);
  ASSERT_TRUE(child->kill());
  // A signal death is reported as 128 plus the signal number, 137 for SIGKILL.
  EXPECT_EQ(wait_for_exit(*child), 128 + SIGKILL);
  EXPECT_FALSE(child->kill());  // reaped: its id is no longer ours to signal
}

// Dropping a Child neither kills it nor leaves it as a zombie: the quick child ends alone, the
// slow one is killed from outside, and both must vanish from /proc.
TEST(PosixProcess, DroppedChildrenLeaveNoZombie) {
  Install install;
  PosixProcessLauncher launcher(std::nullopt);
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
  // Success here shows the slow child was still alive after its handle went out of scope.
  ASSERT_EQ(::kill(slow, SIGKILL), 0);
  EXPECT_TRUE(process_gone(slow));
}

TEST(PosixProcess, FailuresAreValues) {
  Install install;
  PosixProcessLauncher launcher(std::nullopt);
  ProcessSpec missing;
  missing.program = install.dir.path() / "no-such-program";
  // A missing program and a missing working folder both come back as errors from spawn, not
  // exceptions.
  EXPECT_FALSE(launcher.spawn(missing));
  auto in_missing_folder = install.launcher("browser");
  in_missing_folder.working_dir = install.dir.path() / "no-such-folder";
  EXPECT_FALSE(launcher.spawn(in_missing_folder));

  // A reader that is gone fails the write; this process lives on.
  auto quit = install.dir.write("quit.py", "import os\nos.close(0)\n");
  auto spec = install.spec(quit.string());
  spec.stdin_mode = Stdio::Piped;
  auto child = launcher.spawn(spec).value();
  // The pause lets the script close its stdin first; a 1 MiB write is then too large to fit into
  // the pipe unread.
  std::this_thread::sleep_for(300ms);
  auto write = child->write_stdin_and_close(std::string(1 << 20, 'x'));
  EXPECT_FALSE(write);
  // The first call closed stdin whether or not it succeeded, so a second write fails too.
  EXPECT_FALSE(child->write_stdin_and_close("again"));
  EXPECT_EQ(child->wait_with_output().value().exit_code, 0);
}

TEST(PosixProcess, NewConsoleRunsInsideTheTerminal) {
  Install install;
  // The script records its arguments and, when the first is -e, runs the rest in its place.
  auto terminal = install.dir.write("terminal",
                                    "#!/bin/sh\n"
                                    "echo \"$@\" > \"$(dirname \"$0\")/terminal-args\"\n"
                                    "[ \"$1\" = -e ] && shift && exec \"$@\"\n");
  fs::permissions(terminal, fs::perms::owner_all);
  auto spec = install.launcher("codex");
  spec.creation_flags = CREATE_NEW_CONSOLE;

  auto child = PosixProcessLauncher(terminal).spawn(spec).value();
  EXPECT_EQ(wait_for_exit(*child), 0);
  // echo joins the arguments with single spaces and ends with a newline, so the line shows the
  // wrapper passed -e followed by program and arguments unchanged.
  EXPECT_EQ(read_file(install.dir.path() / "terminal-args").value(),
            "-e " + install.python().string() + " -X utf8 " + (install.dir.path() / "kit/launcher.py").string() + " codex\n");
  EXPECT_EQ(install.last_run()["word"], "codex");

  // Without a terminal the child starts on its own, detached.
  child = PosixProcessLauncher(std::nullopt).spawn(spec).value();
  EXPECT_EQ(wait_for_exit(*child), 0);
  EXPECT_EQ(install.last_run()["own_session"], true);
}

}  // namespace
}  // namespace plenovar::platform
