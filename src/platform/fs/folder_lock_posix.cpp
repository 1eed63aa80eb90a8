/*
 * Locks an install folder with an exclusive flock on the folder's own read-only descriptor, held
 * until the destructor closes it.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/fs/folder_lock.h"

namespace plenovar::platform {

FolderLock::FolderLock(const std::filesystem::path& dir, bool wait)
    : handle_(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
  if (handle_ < 0) return;
  int result;
  do result = ::flock(static_cast<int>(handle_), LOCK_EX | (wait ? 0 : LOCK_NB));
  while (result != 0 && errno == EINTR);
  // False when the lock is refused, as when another process holds it and wait is false.
  held_ = result == 0;
}

FolderLock::~FolderLock() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

bool FolderLock::sync() const { return handle_ >= 0 && ::fsync(static_cast<int>(handle_)) == 0; }

}  // namespace plenovar::platform
