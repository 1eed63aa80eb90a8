// A fresh folder under the system's temporary folder, removed afterwards.
#pragma once

#include <filesystem>
#include <string_view>

#include "platform/result.h"

namespace plenovar::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Writes a file below the folder, creating its parent folders.
  std::filesystem::path write(std::string_view relative, std::string_view bytes) const;
  std::filesystem::path mkdir(std::string_view relative) const;

 private:
  std::filesystem::path path_;
};

// Sets an environment variable for the scope (unsets it for nullptr).
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value);
  ~ScopedEnv();

 private:
  std::string name_;
  bool had_value_;
  std::string old_value_;
};

// Unsets every variable the data folder comes from, so that none exists.
class ScopedNoDataFolder {
 private:
  ScopedEnv local_{"LOCALAPPDATA", nullptr};
  ScopedEnv xdg_{"XDG_DATA_HOME", nullptr};
  ScopedEnv home_{"HOME", nullptr};
};

}  // namespace plenovar::testing
