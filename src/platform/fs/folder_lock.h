// The install folder's lock, held while a process unpacks, swaps or
// recovers there.
#pragma once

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
  int fd_;
  bool held_ = false;
};

}  // namespace plenovar::platform
