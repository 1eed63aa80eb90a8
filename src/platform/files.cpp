#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace plenovar::platform {

namespace {

std::string describe(const std::filesystem::path& path, int error) {
  return path.string() + ": " + std::strerror(error);
}

// Reads an open file to its end and closes it.
Result<std::string> read_to_end(int fd, const std::filesystem::path& path) {
  std::string bytes;
  char buffer[64 * 1024];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      int error = errno;
      ::close(fd);
      return fail(describe(path, error));
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

}  // namespace

Result<std::string> read_file(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(describe(path, errno));
  return read_to_end(fd, path);
}

Result<std::string> read_regular_file(const std::filesystem::path& path) {
  // Looked at before it is opened: opening a FIFO waits for a writer, and
  // opening a device may act on it.
  struct stat entry {};
  if (::lstat(path.c_str(), &entry) != 0) return fail(describe(path, errno));
  if (!S_ISREG(entry.st_mode)) return fail(path.string() + ": not a regular file");
  // The entry may be swapped between the look and the open: the open itself
  // follows no link and waits for nothing, and what it opened is checked.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return fail(describe(path, errno));
  struct stat opened {};
  if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
    ::close(fd);
    return fail(path.string() + ": not a regular file");
  }
  return read_to_end(fd, path);
}

bool is_regular_file(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

bool write_all(int fd, std::span<const char> bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return true;
}

Status write_file(const std::filesystem::path& path, std::string_view bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return fail(describe(path, errno));
  if (!write_all(fd, bytes)) {
    int error = errno;
    ::close(fd);
    return fail(describe(path, error));
  }
  if (::close(fd) != 0) return fail(describe(path, errno));
  return {};
}

}  // namespace plenovar::platform
