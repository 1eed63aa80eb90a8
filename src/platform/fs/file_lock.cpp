/*
 * Moving a lock releases the lock already held and leaves the source closed.
 */
#include "platform/fs/file_lock.h"

namespace plenovar::platform {

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    release();
    handle_ = std::exchange(other.handle_, kClosed);
  }
  return *this;
}

}  // namespace plenovar::platform
