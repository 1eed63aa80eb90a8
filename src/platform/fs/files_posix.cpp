/*
 * Implements File and the entry functions with POSIX calls on a file descriptor kept in handle_.
 * Every failure becomes a "<path>: <reason>" text built from errno by describe. Reads, positioned
 * reads and writes that a signal interrupts are retried rather than reported.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "platform/fs/files.h"
#include "platform/fs/system_paths.h"

namespace plenovar::platform {

namespace {

std::string describe(const std::string& name, int error) { return name + ": " + std::strerror(error); }

std::string describe(const std::filesystem::path& path, int error) { return describe(path_to_utf8(path), error); }

int fd_of(std::intptr_t handle) { return static_cast<int>(handle); }

EntryKind kind_of(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::regular;
  if (S_ISDIR(mode)) return EntryKind::folder;
  // Reachable only from lstat results, as stat follows the link.
  if (S_ISLNK(mode)) return EntryKind::link;
  return EntryKind::other;
}

}  // namespace

Result<File> File::open_read(const std::filesystem::path& path, bool no_follow) {
  // Without no_follow the flags are plain: links are followed, and opening a FIFO may block until
  // a writer appears.
  int flags = O_RDONLY | O_CLOEXEC | (no_follow ? O_NOFOLLOW | O_NONBLOCK | O_NOCTTY : 0);
  int fd = ::open(path.c_str(), flags);
  if (fd < 0) return fail(describe(path, errno));
  return File(fd, path_to_utf8(path));
}

Result<File> File::create(const std::filesystem::path& path, CreateOptions options) {
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC;
  switch (options.mode) {
    case CreateMode::truncate: flags |= O_TRUNC; break;
    case CreateMode::append: flags |= O_APPEND; break;
    case CreateMode::exclusive: flags |= O_EXCL; break;
  }
  // The mode bits apply only when the file is created, and the process umask still clears bits
  // from them.
  int fd = ::open(path.c_str(), flags, options.executable ? 0755 : 0644);
  if (fd < 0) return fail(describe(path, errno));
  return File(fd, path_to_utf8(path));
}

Result<std::size_t> File::read(std::span<char> out) {
  for (;;) {
    ssize_t n = ::read(fd_of(handle_), out.data(), out.size());
    // 0 means end of file; a short count is passed up, not completed.
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return fail(describe(name_, errno));
  }
}

bool File::read_at(std::uint64_t offset, std::span<char> out) const {
  while (!out.empty()) {
    ssize_t n = ::pread(fd_of(handle_), out.data(), out.size(), static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    // 0 here is end of file reached before out was filled, reported as false.
    if (n <= 0) return false;
    out = out.subspan(static_cast<std::size_t>(n));
    offset += static_cast<std::uint64_t>(n);
  }
  return true;
}

Status File::write_all(std::span<const char> bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd_of(handle_), bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(describe(name_, errno));
    // A write of zero bytes would repeat forever, so it ends the loop as an error.
    if (n == 0) return fail(name_ + ": nothing written");
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

Result<std::uint64_t> File::size() const {
  struct stat status {};
  if (::fstat(fd_of(handle_), &status) != 0) return fail(describe(name_, errno));
  return static_cast<std::uint64_t>(status.st_size);
}

bool File::is_regular() const {
  struct stat status {};
  return ::fstat(fd_of(handle_), &status) == 0 && S_ISREG(status.st_mode);
}

Status File::sync() {
  if (::fsync(fd_of(handle_)) != 0) return fail(describe(name_, errno));
  return {};
}

Status File::close() {
  if (handle_ == kClosed) return {};
  // handle_ is reset before close, so a failed close is never tried again on a descriptor number
  // that may since have been reused.
  int closed = ::close(fd_of(std::exchange(handle_, kClosed)));
  if (closed != 0) return fail(describe(name_, errno));
  return {};
}

Result<EntryInfo> entry_info(const std::filesystem::path& path, bool follow_links) {
  struct stat status {};
  int found = follow_links ? ::stat(path.c_str(), &status) : ::lstat(path.c_str(), &status);
  if (found != 0) return fail(describe(path, errno));
  // Example: tv_sec 5 and tv_nsec 250000000 give 5.25 s after the epoch, cast down to the clock's
  // tick.
  auto since_epoch = std::chrono::seconds(status.st_mtim.tv_sec) + std::chrono::nanoseconds(status.st_mtim.tv_nsec);
  return EntryInfo{kind_of(status.st_mode), static_cast<std::uint64_t>(status.st_size),
                   std::chrono::system_clock::time_point(
                       std::chrono::duration_cast<std::chrono::system_clock::duration>(since_epoch))};
}

Status replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  // rename replaces an existing target in one step, within one file system.
  if (std::rename(from.c_str(), to.c_str()) != 0) return fail(describe(from, errno));
  return {};
}

Status remove_file(const std::filesystem::path& path) {
  // unlink, unlike std::filesystem::remove, never deletes an empty folder.
  if (::unlink(path.c_str()) != 0) return fail(std::string("unlink: ") + std::strerror(errno));
  return {};
}

Status create_folders(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::create_directories(path, error);
  if (error) return fail(describe(path, error.value()));
  return {};
}

Status remove_tree(const std::filesystem::path& path) {
  std::error_code error;
  // remove_all on a missing path reports no error, so nothing there is success.
  std::filesystem::remove_all(path, error);
  if (error) return fail(describe(path, error.value()));
  return {};
}

Status sync_entry(const std::filesystem::path& path) {
  // Opened read-only and without following a link; fsync works on such a descriptor for a file and
  // for a folder.
  auto file = File::open_read(path, true);
  if (!file) return fail(file.error());
  if (auto synced = file->sync(); !synced) return synced;
  return file->close();
}

}  // namespace plenovar::platform
