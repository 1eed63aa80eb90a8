#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/fs/file_lock.h"
#include "platform/fs/system_paths.h"

namespace plenovar::platform {

Result<FileLock> FileLock::acquire(const std::filesystem::path& file, bool wait) {
  auto failure = [&file](int error) { return fail(path_to_utf8(file) + ": " + std::strerror(error)); };
  // Not through a link, and never waiting on a FIFO's writer.
  int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0644);
  if (fd < 0) return failure(errno);
  FileLock lock(fd);
  struct stat info {};
  if (::fstat(fd, &info) != 0) return failure(errno);
  if (!S_ISREG(info.st_mode)) return failure(EINVAL);
  int result;
  do result = ::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB));
  while (result != 0 && errno == EINTR);
  if (result != 0) return failure(errno);
  return lock;
}

void FileLock::release() {
  // Closing the only descriptor of the open file frees its lock.
  if (handle_ != kClosed) ::close(static_cast<int>(std::exchange(handle_, kClosed)));
}

}  // namespace plenovar::platform
