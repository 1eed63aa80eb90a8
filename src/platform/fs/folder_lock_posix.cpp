#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/fs/folder_lock.h"

namespace plenovar::platform {

FolderLock::FolderLock(const std::filesystem::path& dir, bool wait)
    : fd_(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
  if (fd_ < 0) return;
  int result;
  do result = ::flock(fd_, LOCK_EX | (wait ? 0 : LOCK_NB));
  while (result != 0 && errno == EINTR);
  held_ = result == 0;
}

FolderLock::~FolderLock() {
  if (fd_ >= 0) ::close(fd_);
}

bool FolderLock::sync() const { return fd_ >= 0 && ::fsync(fd_) == 0; }

}  // namespace plenovar::platform
