#include "platform/fs/folder_lock.h"

namespace plenovar::platform {

// The lock lives as long as its handle: the system drops it when the
// process ends, however it ends.
FolderLock::FolderLock(const std::filesystem::path& dir, bool wait) {
  if (auto lock = FileLock::acquire(dir / ".lock", wait)) {
    lock_file_.emplace(std::move(*lock));
    held_ = true;
  }
}

FolderLock::~FolderLock() = default;

// NTFS journals a folder's entries, renames included; no folder is flushed.
bool FolderLock::sync() const { return held_; }

}  // namespace plenovar::platform
