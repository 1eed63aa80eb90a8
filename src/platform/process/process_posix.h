// The process layer on POSIX systems: fork and execve with an argv list,
// never a shell.
//
// The two Windows creation flags keep their meaning as far as a Linux desktop
// allows:
// - CREATE_NO_WINDOW: the child starts in a session of its own with no
//   controlling terminal, and reads its standard input from the null device
//   unless a pipe was asked for.
// - CREATE_NEW_CONSOLE: the child runs inside a terminal window of its own,
//   given the argv list; where the desktop has no terminal (no display, no
//   emulator found) the start fails, since the child's screen could not be
//   seen. The Child handle then stands for the emulator.
//
// A child marked `ends_with_this_process` gets SIGKILL as its parent-death
// signal. The kernel sends that signal when the thread that started the
// child ends, not the process, so such children are started from one thread
// of the launcher's own that lives as long as the launcher (in the program:
// as long as the process), never from a pool thread that may come and go.
//
// A child whose handle is dropped before it was reaped is handed to the
// launcher's reaper (child_reaper_posix.h), which reaps it when it ends, so
// no zombie is left behind.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process/process.h"

namespace plenovar::platform {

// A terminal emulator and the arguments that put a command after it.
struct Terminal {
  std::filesystem::path program;
  std::vector<std::string> before_command;
};

// The desktop's terminal: "x-terminal-emulator" on the search path, else the
// first of the common emulators found there by name; none without a display.
std::optional<Terminal> find_terminal();

class LastingThread;
class ChildReaper;

class PosixProcessLauncher : public ProcessLauncher {
 public:
  PosixProcessLauncher();
  ~PosixProcessLauncher() override;

  // Looks for the terminal at each start with CREATE_NEW_CONSOLE, so one
  // installed while the program runs is found.
  Result<std::unique_ptr<Child>> spawn(const ProcessSpec& spec) override;

 private:
  std::mutex mutex_;
  std::unique_ptr<LastingThread> lasting_;  // started at the first use
  std::shared_ptr<ChildReaper> reaper_;     // started at the first use
};

// The first executable file of that name on PATH.
std::optional<std::filesystem::path> find_on_path(std::string_view name);

}  // namespace plenovar::platform
