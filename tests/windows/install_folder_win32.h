// An install folder for the Win32 swap tests: short, or deep enough that
// every path in it is longer than the 260 characters of a plain Win32 path.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "platform/process/process.h"
#include "temp_dir.h"

namespace plenovar::testing {

class InstallFolder {
 public:
  explicit InstallFolder(bool beyond_max_path);

  const std::filesystem::path& path() const { return path_; }
  void write(std::string_view relative, std::string_view bytes) const;
  // The file's bytes, or "<missing>".
  std::string read(std::string_view relative) const;
  bool has(std::string_view relative) const;

 private:
  TempDir temp_;
  std::filesystem::path path_;
};

// The tests' child program (child_program.exe beside the test program), and
// the same program with other bytes after its image.
std::string child_program_bytes();
std::string other_child_program_bytes();

// Starts the program at this path with "sleep": it runs for a minute unless
// killed. Killed and waited for when the handle goes.
class RunningProgram {
 public:
  explicit RunningProgram(const std::filesystem::path& program);
  ~RunningProgram();
  bool started() const { return child_ != nullptr; }

 private:
  std::unique_ptr<platform::Child> child_;
};

}  // namespace plenovar::testing
