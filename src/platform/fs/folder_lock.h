// The install folder's lock, held while a process unpacks, swaps or
// recovers there. On POSIX the folder itself is locked; Windows locks no
// folder, so there the lock is on the file ".lock" in it, which stays.
#pragma once

#include <cstdint>
#include <filesystem>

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
  std::intptr_t handle_;  // a file descriptor or a Windows HANDLE; -1 when none
  bool held_ = false;
};

}  // namespace plenovar::platform
