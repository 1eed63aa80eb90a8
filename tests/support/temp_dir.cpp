/*
 * Gives tests a uniquely named scratch folder and temporary environment variables, each tied to an
 * object's lifetime so the cleanup runs on scope exit.
 */
#include "temp_dir.h"

#include <cstdlib>
#include <stdexcept>

#include "platform/fs/files.h"

namespace plenovar::testing {

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "plenovar-test-XXXXXX").string();
  // mkdtemp overwrites the XXXXXX in place, so pattern then holds the created folder's path.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code error;
  // The error_code overload keeps the destructor from throwing if removal fails.
  fs::remove_all(path_, error);
}

fs::path TempDir::write(std::string_view relative, std::string_view bytes) const {
  fs::path target = path_ / relative;
  fs::create_directories(target.parent_path());
  if (!platform::write_file(target, bytes)) throw std::runtime_error("write failed");
  return target;
}

fs::path TempDir::mkdir(std::string_view relative) const {
  fs::path target = path_ / relative;
  fs::create_directories(target);
  return target;
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
  const char* old = std::getenv(name);
  // had_value_ tells an unset variable from an empty one, so the destructor restores exactly the
  // earlier state.
  had_value_ = old != nullptr;
  if (old) old_value_ = old;
  if (value)
    ::setenv(name, value, 1);
  else
    ::unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
  if (had_value_)
    ::setenv(name_.c_str(), old_value_.c_str(), 1);
  else
    ::unsetenv(name_.c_str());
}

}  // namespace plenovar::testing
