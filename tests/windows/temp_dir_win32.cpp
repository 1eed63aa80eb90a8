// The Win32 side of tests/support/temp_dir.h.
#include <windows.h>

#include <stdexcept>
#include <string>
#include <system_error>

#include "platform/fs/env.h"
#include "platform/fs/files.h"
#include "platform/fs/system_paths.h"
#include "temp_dir.h"

namespace plenovar::testing {

namespace fs = std::filesystem;

namespace {

// Win32 wide-character calls get the same UTF-8 decoding that paths get through path_from_utf8.
std::wstring wide(const char* text) { return platform::path_from_utf8(text).wstring(); }

}  // namespace

TempDir::TempDir() {
  // A new folder per try: a name another process took makes the next try.
  const auto base = fs::temp_directory_path();
  // The process id keeps concurrent test processes apart, giving names such as
  // plenovar-test-1234-0, plenovar-test-1234-1.
  const std::wstring prefix = L"plenovar-test-" + std::to_wstring(::GetCurrentProcessId()) + L"-";
  for (unsigned n = 0; n < 1000; ++n) {
    fs::path candidate = base / (prefix + std::to_wstring(n));
    // CreateDirectoryW fails when the name exists, so one call both tests and claims the folder.
    if (::CreateDirectoryW(candidate.c_str(), nullptr)) {
      path_ = candidate;
      return;
    }
  }
  // After 1000 names all taken, construction fails.
  throw std::runtime_error("no temporary folder");
}

TempDir::~TempDir() { (void)platform::remove_tree(path_); }

fs::path TempDir::write(std::string_view relative, std::string_view bytes) const {
  fs::path target = path_ / platform::path_from_utf8(relative);
  // Parent folders are made first, so a nested relative path such as "a/b/c.txt" can be written.
  fs::create_directories(target.parent_path());
  if (!platform::write_file(target, bytes)) throw std::runtime_error("write failed");
  return target;
}

fs::path TempDir::mkdir(std::string_view relative) const {
  fs::path target = path_ / platform::path_from_utf8(relative);
  fs::create_directories(target);
  return target;
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
  // The raw value is saved, so the destructor restores exactly what was there, or deletes the
  // variable if there was none.
  auto old = platform::raw_env_var(name);
  had_value_ = old.has_value();
  if (old) old_value_ = *old;
  ::SetEnvironmentVariableW(wide(name).c_str(), value ? wide(value).c_str() : nullptr);
}

ScopedEnv::~ScopedEnv() {
  ::SetEnvironmentVariableW(wide(name_.c_str()).c_str(), had_value_ ? wide(old_value_.c_str()).c_str() : nullptr);
}

}  // namespace plenovar::testing
