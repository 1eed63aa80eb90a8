// An inter-process lock held through a lock file: one holder at a time
// among every process that locks the same file. The lock goes with the
// holder: when the process ends, however it ends, the lock is free again.
#pragma once

#include <cstdint>
#include <filesystem>
#include <utility>

#include "platform/result.h"

namespace plenovar::platform {

class FileLock {
 public:
  // Creates the lock file when it is missing (it is never removed: a
  // process waiting on a removed file would hold a lock nobody else sees)
  // and takes the lock, waiting for the holder when `wait`. An error when
  // the file cannot be opened as a regular file (a link is refused), or,
  // without `wait`, when another holder has it.
  static Result<FileLock> acquire(const std::filesystem::path& file, bool wait);

  FileLock(FileLock&& other) noexcept : handle_(std::exchange(other.handle_, kClosed)) {}
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock() { release(); }

 private:
  static constexpr std::intptr_t kClosed = -1;
  explicit FileLock(std::intptr_t handle) : handle_(handle) {}
  void release();
  std::intptr_t handle_;  // a file descriptor or a Windows HANDLE
};

}  // namespace plenovar::platform
