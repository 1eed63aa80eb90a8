// The Win32 launcher against a child program of the tests' own
// (child_program.exe, beside this executable).
#include "platform/process/process_win32.h"
#include "platform/process/windows_command_line.h"

#include <gtest/gtest.h>
#include <windows.h>
// After <windows.h>, which it needs.
#include <shellapi.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace plenovar::platform {
namespace {

namespace fs = std::filesystem;

// GetModuleFileNameW returns the number of characters written, so the path holds exactly those
// characters. The test folder must fit within MAX_PATH.
fs::path child_program() {
  wchar_t self[MAX_PATH];
  DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
  return fs::path(std::wstring(self, length)).parent_path() / L"child_program.exe";
}

ProcessSpec child(std::vector<std::string> args) {
  ProcessSpec spec;
  spec.program = child_program();
  spec.args = std::move(args);
  return spec;
}

// Both outputs are piped so that they are collected. A failure to start or to wait is reported and
// returns an empty ProcessOutput, so the caller's checks then fail.
ProcessOutput run(ProcessSpec spec) {
  spec.stdout_mode = Stdio::Piped;
  spec.stderr_mode = Stdio::Piped;
  auto started = make_process_launcher()->spawn(spec);
  EXPECT_TRUE(started) << started.error();
  if (!started) return {};
  auto output = (*started)->wait_with_output();
  EXPECT_TRUE(output) << output.error();
  return output ? *output : ProcessOutput{};
}

// In C++20, u8string holds char8_t, so its bytes are copied one by one into a std::string.
std::string utf8(const fs::path& path) {
  auto text = path.u8string();
  return std::string(text.begin(), text.end());
}

// A fresh folder under the temporary folder, removed at the end.
struct ScratchFolder {
  ScratchFolder() {
    // Named by process id, so separate test processes never share it. Tests within one process use
    // the same name one after another, each removing it at the end.
    path = fs::temp_directory_path() / (L"plenovar-process-" + std::to_wstring(GetCurrentProcessId()));
    fs::create_directories(path);
  }
  ~ScratchFolder() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  std::string read(const fs::path& name) const {
    std::ifstream in(path / name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  fs::path path;
};

TEST(Win32Process, WaitedChildGivesItsExitCodeAndBothOutputs) {
  auto output = run(child({"report", "to stdout", "to stderr", "7"}));
  EXPECT_EQ(output.exit_code, 7);
  EXPECT_EQ(output.stdout_text, "to stdout");
  EXPECT_EQ(output.stderr_text, "to stderr");
}

TEST(Win32Process, BothOutputsFullerThanAPipeDoNotDeadlock) {
  // Each output gets 1 MiB, more than a pipe holds. Reading only one stream at a time would leave
  // the child blocked writing the other.
  auto output = run(child({"flood", "1048576"}));
  EXPECT_EQ(output.exit_code, 0);
  EXPECT_EQ(output.stdout_text.size(), 1048576u);
  EXPECT_EQ(output.stderr_text.size(), 1048576u);

  // Kept to a limit, both are still read to their end.
  auto spec = child({"flood", "1048576"});
  // Only 1000 bytes of each output are kept, yet the whole megabyte is still drained, so the
  // child's writes complete and it exits with 0.
  spec.kept_output_bytes = 1000;
  auto kept = run(spec);
  EXPECT_EQ(kept.exit_code, 0);
  EXPECT_EQ(kept.stdout_text, std::string(1000, 'x'));
  EXPECT_EQ(kept.stderr_text, std::string(1000, 'x'));
}

// Arguments where Windows quoting rules matter: empty text, embedded quotes, and backslashes
// before a quote or at the end. The list also has a UNC path, a tab, non-ASCII text, a trailing
// space, and one that looks like an option.
const std::vector<std::string> kAwkwardArguments = {
    "plain",          "with space",     "",
    "quote\"inside",  "\"",             "trailing\\",
    "trail space\\",  "a\\\\b\\\"c",     "\\\\server\\share\\",
    "tab\there",      "田中 ü Ω",        "end space ",
    "\\\"\\",         "-X",             "C:\\Program Files\\x\\",
};

// The child prints each argument on its own line, so a single wrong quote or backslash shows up as
// a difference in the lines.
TEST(Win32Process, ArgumentsReachTheChildUnchanged) {
  std::vector<std::string> args = {"args"};
  args.insert(args.end(), kAwkwardArguments.begin(), kAwkwardArguments.end());
  auto output = run(child(args));
  std::string expected;
  for (const auto& arg : kAwkwardArguments) expected += arg + "\n";
  EXPECT_EQ(output.stdout_text, expected);
}

TEST(Win32Process, CommandLineSplitsBackWithCommandLineToArgv) {
  // The UTF-8 line is widened and split by CommandLineToArgvW. The program path, with a space and
  // non-ASCII text, must come back as the first element.
  auto line = windows_command_line("C:\\Program Files\\田中\\python.exe", kAwkwardArguments);
  ASSERT_TRUE(line) << line.error();
  int size = MultiByteToWideChar(CP_UTF8, 0, line->data(), static_cast<int>(line->size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, line->data(), static_cast<int>(line->size()), wide.data(), size);
  int count = 0;
  wchar_t** split = CommandLineToArgvW(wide.c_str(), &count);
  ASSERT_NE(split, nullptr);
  std::vector<std::string> got;
  for (int i = 0; i < count; ++i) got.push_back(utf8(fs::path(split[i])));
  LocalFree(split);
  std::vector<std::string> expected = {"C:\\Program Files\\田中\\python.exe"};
  expected.insert(expected.end(), kAwkwardArguments.begin(), kAwkwardArguments.end());
  EXPECT_EQ(got, expected);
}

TEST(Win32Process, PipedInputReachesTheChild) {
  auto spec = child({"echo-stdin"});
  spec.stdin_mode = Stdio::Piped;
  spec.stdout_mode = Stdio::Piped;
  spec.stderr_mode = Stdio::Null;
  auto started = make_process_launcher()->spawn(spec);
  ASSERT_TRUE(started) << started.error();
  ASSERT_TRUE((*started)->has_stdin_pipe());
  // Writing also closes the pipe, so the child sees end of input and its copy loop ends.
  ASSERT_TRUE((*started)->write_stdin_and_close("{\"operation\":\"ready\",\"名前\":1}\n"));
  EXPECT_FALSE((*started)->has_stdin_pipe());
  auto output = (*started)->wait_with_output();
  ASSERT_TRUE(output) << output.error();
  EXPECT_EQ(output->stdout_text, "{\"operation\":\"ready\",\"名前\":1}\n");
}

TEST(Win32Process, EnvironmentAdditionsWorkingFolderAndNamesInUnicode) {
  ScratchFolder scratch;
  fs::path folder = scratch.path / L"作業 フォルダー";
  fs::create_directories(folder);
  // Windows compares variable names without regard to case: the addition
  // replaces the inherited variable rather than sitting beside it.
  SetEnvironmentVariableW(L"PLENOVAR_CASE_TEST", L"inherited");
  auto spec = child({"env", "plenovar_case_test"});
  spec.env = {{"plenovar_case_test", "値 田中"}};
  EXPECT_EQ(run(spec).stdout_text, "値 田中");

  // Non-ASCII variable names and values pass through the environment block.
  auto named = child({"env", "名前"});
  named.env = {{"名前", "値"}};
  EXPECT_EQ(run(named).stdout_text, "値");

  auto in_folder = child({"cwd"});
  in_folder.working_dir = folder;
  auto cwd = run(in_folder).stdout_text;
  // The child reports its folder as UTF-8, and u8path reads that back for comparison.
  EXPECT_EQ(fs::path(fs::u8path(cwd)), folder) << cwd;
  // Removes the variable so that later tests see the process environment as it was.
  SetEnvironmentVariableW(L"PLENOVAR_CASE_TEST", nullptr);
}

// What the child sees of its standard handles, and whether an inheritable
// handle of this process that is none of them reached it.
std::string streams_seen(Stdio in, Stdio out, Stdio err, std::uint32_t flags) {
  ScratchFolder scratch;
  // An inheritable event that is none of the standard handles. Its value is passed to the child,
  // which reports whether that value is open there.
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE bystander = CreateEventW(&inheritable, TRUE, FALSE, nullptr);
  auto spec = child({"streams", utf8(scratch.path / L"streams.txt"),
                     std::to_string(reinterpret_cast<std::uintptr_t>(bystander))});
  spec.stdin_mode = in;
  spec.stdout_mode = out;
  spec.stderr_mode = err;
  spec.creation_flags = flags;
  auto started = make_process_launcher()->spawn(spec);
  EXPECT_TRUE(started) << started.error();
  if (started) {
    // value() throws if the wait fails, which the test then reports.
    EXPECT_EQ((*started)->wait_with_output().value().exit_code, 0);
  }
  CloseHandle(bystander);
  return scratch.read(L"streams.txt");
}

// "window=no" tells something only on Windows: under Wine no child ever has a
// console window, whatever its flags.
TEST(Win32Process, StreamsGoToTheNullDeviceOrPipesAndNoOtherHandleIsInherited) {
  // Null streams appear to the child as character devices.
  EXPECT_EQ(streams_seen(Stdio::Null, Stdio::Null, Stdio::Null, CREATE_NO_WINDOW),
            "in=char out=char err=char window=no handle=closed");
  EXPECT_EQ(streams_seen(Stdio::Piped, Stdio::Piped, Stdio::Null, CREATE_NO_WINDOW),
            "in=pipe out=pipe err=char window=no handle=closed");
}

// This process's standard output replaced by a file for the length of a
// test, so that a child that inherits it is told from one that does not.
struct OutputToFile {
  // SetStdHandle changes what GetStdHandle returns for this process. The destructor puts back the
  // original handle before closing the file.
  explicit OutputToFile(const fs::path& path) {
    file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    own = GetStdHandle(STD_OUTPUT_HANDLE);
    SetStdHandle(STD_OUTPUT_HANDLE, file);
  }
  ~OutputToFile() {
    SetStdHandle(STD_OUTPUT_HANDLE, own);
    CloseHandle(file);
  }
  HANDLE file;
  HANDLE own;
};

TEST(Win32Process, InheritedStreamsAreThisProcessOwnUnlessTheChildHasAConsoleOfItsOwn) {
  ScratchFolder scratch;
  OutputToFile output(scratch.path / L"output.txt");
  // With no flags or with CREATE_NO_WINDOW, an inherited output is the file, which the child sees
  // as a disk handle.
  for (std::uint32_t flags : {0u, static_cast<unsigned>(CREATE_NO_WINDOW)})
    EXPECT_NE(streams_seen(Stdio::Null, Stdio::Inherit, Stdio::Null, flags).find(" out=disk "),
              std::string::npos)
        << flags;
  // Its new console's own handles (console handles on Windows; Wine
  // without a display gives character devices), not the file.
  EXPECT_EQ(streams_seen(Stdio::Inherit, Stdio::Inherit, Stdio::Inherit, CREATE_NEW_CONSOLE)
                .find(" out=disk "),
            std::string::npos);
}

TEST(Win32Process, KillEndsARunningChildThatTryWaitSawRunning) {
  auto started = make_process_launcher()->spawn(child({"sleep"}));
  ASSERT_TRUE(started) << started.error();
  auto& process = **started;
  EXPECT_GT(process.id(), 0);
  // try_wait gives nullopt while the child is still running.
  auto running = process.try_wait();
  ASSERT_TRUE(running) << running.error();
  EXPECT_EQ(*running, std::nullopt);
  ASSERT_TRUE(process.kill());
  auto output = process.wait_with_output();
  ASSERT_TRUE(output) << output.error();
  // A killed child exits with code 1, try_wait then reports that code, and a second kill fails
  // because the process has already ended.
  EXPECT_EQ(output->exit_code, 1);
  EXPECT_EQ(process.try_wait().value(), std::optional<int>(1));
  EXPECT_FALSE(process.kill());
}

TEST(Win32Process, ChildThatEndsWithTheLauncherEndsWhenItGoes) {
  auto launcher = std::make_unique<Win32ProcessLauncher>();
  auto spec = child({"sleep"});
  // Destroying the launcher ends this child, so its exit code is not the 5 that a full minute's
  // sleep returns.
  spec.ends_with_this_process = true;
  auto started = launcher->spawn(spec);
  ASSERT_TRUE(started) << started.error();
  EXPECT_EQ((*started)->try_wait().value(), std::nullopt);
  launcher.reset();
  auto output = (*started)->wait_with_output();
  ASSERT_TRUE(output) << output.error();
  EXPECT_NE(output->exit_code, 5) << "it slept to its end";
}

TEST(Win32Process, FailsToStartWhatCannotStart) {
  ScratchFolder scratch;
  ProcessSpec missing;
  // A program that does not exist fails to spawn.
  missing.program = scratch.path / L"missing.exe";
  EXPECT_FALSE(make_process_launcher()->spawn(missing));
  // An argument with an embedded NUL cannot go into a command line, so the spawn fails.
  auto with_nul = child({std::string("a\0b", 3)});
  EXPECT_FALSE(make_process_launcher()->spawn(with_nul));
}

}  // namespace
}  // namespace plenovar::platform
