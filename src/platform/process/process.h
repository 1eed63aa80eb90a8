// Child processes: argv as a list (never through a shell), an environment
// with additions, a working folder, standard streams, and the two Windows
// creation flags the system uses, mapped to their Linux meaning.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/result.h"

namespace plenovar::platform {

// Windows creation flags, kept with their Windows values. <windows.h>
// defines the same names as macros of the same values, so a file that
// includes both includes this header first.
inline constexpr std::uint32_t CREATE_NEW_CONSOLE = 0x00000010;
inline constexpr std::uint32_t CREATE_NO_WINDOW = 0x08000000;

enum class Stdio { Inherit, Null, Piped };

struct ProcessSpec {
  std::filesystem::path program;
  std::vector<std::string> args;  // without the program itself
  std::filesystem::path working_dir;
  std::vector<std::pair<std::string, std::string>> env;  // added to the inherited environment
  std::uint32_t creation_flags = 0;
  Stdio stdin_mode = Stdio::Inherit;
  Stdio stdout_mode = Stdio::Inherit;
  Stdio stderr_mode = Stdio::Inherit;
  // The child is killed when this process ends, however it ends (a crash
  // included): for children the program keeps and kills at its own end.
  bool ends_with_this_process = false;
  // Of each piped output stream, the first this many bytes are kept for
  // wait_with_output and the rest is read and dropped: a child that writes
  // without end fills neither the memory nor its pipe.
  std::size_t kept_output_bytes = std::numeric_limits<std::size_t>::max();
};

// Appends what a read of a piped stream got to its sink, as far as the
// stream's kept bytes allow; the rest is dropped.
inline void keep_output(std::string& sink, const char* got, std::size_t length, std::size_t kept) {
  std::size_t room = kept - std::min(kept, sink.size());
  sink.append(got, std::min(room, length));
}

struct ProcessOutput {
  std::optional<int> exit_code;  // absent when ended by a signal
  std::string stdout_text;
  std::string stderr_text;
};

class Child {
 public:
  virtual ~Child() = default;
  virtual int id() const = 0;
  // Non-blocking: the exit code once the child has ended, else nothing.
  virtual Result<std::optional<int>> try_wait() = 0;
  virtual Status kill() = 0;
  // True while the child has a piped standard input that is still open.
  virtual bool has_stdin_pipe() const { return false; }
  // Writes to the child's piped standard input and closes it.
  virtual Status write_stdin_and_close(std::string_view bytes) = 0;
  // Waits for the end, collecting piped standard output and error (as much
  // of each as `kept_output_bytes` allows; the rest is read and dropped).
  virtual Result<ProcessOutput> wait_with_output() = 0;
};

// Starts processes; tests replace it to record what would run.
class ProcessLauncher {
 public:
  virtual ~ProcessLauncher() = default;
  virtual Result<std::unique_ptr<Child>> spawn(const ProcessSpec& spec) = 0;
};

// The launcher of the system this build is for: fork and execve on POSIX
// (process_posix.cpp), CreateProcessW on Windows (process_win32.cpp).
std::unique_ptr<ProcessLauncher> make_process_launcher();

}  // namespace plenovar::platform
