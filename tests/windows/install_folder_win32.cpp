/*
 * Helpers for the Win32 swap tests. InstallFolder is rooted in a TempDir and can be nested deep
 * enough to pass the plain path limit; its write, read and has take UTF-8 relative paths. Two
 * loaders return the bytes of the tests' child program. RunningProgram keeps a sleeping child for
 * the lifetime of the object.
 */
#include "install_folder_win32.h"

// process.h before <windows.h>, whose macros share its constants' names.
#include <windows.h>

#include <stdexcept>

#include "platform/fs/files.h"
#include "platform/fs/system_paths.h"

namespace plenovar::testing {

namespace fs = std::filesystem;

// temp_ is declared before path_, so it exists when path_ is built from it. Two 120-character
// folder names plus "install" push each path past 260 characters.
InstallFolder::InstallFolder(bool beyond_max_path) : path_(temp_.path()) {
  if (beyond_max_path) path_ = path_ / std::string(120, 'l') / std::string(120, 'p') / "install";
  fs::create_directories(path_);
}

void InstallFolder::write(std::string_view relative, std::string_view bytes) const {
  fs::path target = path_ / platform::path_from_utf8(relative);
  fs::create_directories(target.parent_path());
  // Throwing stops the test on a setup failure instead of letting it run against missing files.
  if (!platform::write_file(target, bytes)) throw std::runtime_error("cannot write " + std::string(relative));
}

std::string InstallFolder::read(std::string_view relative) const {
  // A missing file reads as "<missing>", so comparisons fail with a readable value.
  return platform::read_file(path_ / platform::path_from_utf8(relative)).value_or("<missing>");
}

bool InstallFolder::has(std::string_view relative) const {
  return static_cast<bool>(platform::entry_info(path_ / platform::path_from_utf8(relative)));
}

std::string child_program_bytes() {
  auto self = platform::executable_path();
  if (!self) throw std::runtime_error(self.error());
  auto bytes = platform::read_file(self->parent_path() / "child_program.exe");
  if (!bytes) throw std::runtime_error(bytes.error());
  return *bytes;
}

// The same image with trailing bytes appended, so it still runs but differs in content.
std::string other_child_program_bytes() { return child_program_bytes() + "another release"; }

RunningProgram::RunningProgram(const fs::path& program) {
  platform::ProcessSpec spec;
  spec.program = program;
  spec.args = {"sleep"};
  spec.stdin_mode = spec.stdout_mode = spec.stderr_mode = platform::Stdio::Null;
  auto spawned = platform::make_process_launcher()->spawn(spec);
  // A failed spawn leaves child_ null; started() reports this, and the destructor then does
  // nothing.
  if (spawned) child_ = std::move(*spawned);
}

RunningProgram::~RunningProgram() {
  // Errors from kill and wait are ignored; the wait returns only once the child has ended.
  if (!child_) return;
  (void)child_->kill();
  (void)child_->wait_with_output();
}

}  // namespace plenovar::testing
