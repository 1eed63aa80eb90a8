// The process layer on POSIX systems: posix_spawn with an argv list, never a
// shell.
//
// The two Windows creation flags keep their meaning as far as a Linux desktop
// allows:
// - CREATE_NO_WINDOW: the child starts in a session of its own with no
//   controlling terminal, and reads its standard input from the null device
//   unless a pipe was asked for.
// - CREATE_NEW_CONSOLE: the child runs inside a terminal window of its own,
//   through the desktop's terminal emulator given with `-e` and the argv
//   list; where the desktop has none (no display, no emulator) it starts
//   like CREATE_NO_WINDOW. The Child handle then stands for the emulator.
//
// A child whose handle is dropped before it was reaped is handed to a small
// waiter thread that reaps it when it ends, so no zombie is left behind.
#pragma once

#include <filesystem>
#include <optional>

#include "platform/process.h"

namespace plenovar::platform {

class PosixProcessLauncher : public ProcessLauncher {
 public:
  // The desktop's terminal emulator: "x-terminal-emulator" on the search
  // path when a display is present, else none.
  PosixProcessLauncher();
  // A fixed emulator (or none), for tests.
  explicit PosixProcessLauncher(std::optional<std::filesystem::path> terminal);

  Result<std::unique_ptr<Child>> spawn(const ProcessSpec& spec) override;

 private:
  std::optional<std::filesystem::path> terminal_;
};

// The first executable file of that name on PATH.
std::optional<std::filesystem::path> find_on_path(std::string_view name);

}  // namespace plenovar::platform
