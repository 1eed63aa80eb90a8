// The install folder's lock, held while a process unpacks, swaps or
// recovers there. On POSIX the folder itself is locked; Windows locks no
// folder, so there it is the file lock of ".lock" in it, which stays.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "platform/fs/file_lock.h"

namespace plenovar::platform {

class FolderLock {
 public:
  FolderLock(const std::filesystem::path& dir, bool wait);
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  bool held() const { return held_; }
  // Makes the folder's entries, renames included, durable.
  bool sync() const;

 private:
  std::intptr_t handle_ = -1;          // POSIX: the folder's descriptor
  std::optional<FileLock> lock_file_;  // Windows: the lock of ".lock"
  bool held_ = false;
};

}  // namespace plenovar::platform
