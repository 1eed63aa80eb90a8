#include "runtime/part_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files.h"

namespace plenovar::runtime {

std::uint64_t part_file_length(const std::filesystem::path& part_file) {
  struct stat status;
  if (::stat(part_file.c_str(), &status) != 0 || status.st_size < 0) return 0;
  return static_cast<std::uint64_t>(status.st_size);
}

bool remove_part_file(const std::filesystem::path& part_file) {
  return ::unlink(part_file.c_str()) == 0;
}

std::optional<PartFileWriter> PartFileWriter::open(const std::filesystem::path& part_file, bool append) {
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
  int fd = ::open(part_file.c_str(), flags, 0644);
  if (fd < 0) return std::nullopt;
  return PartFileWriter(fd);
}

bool PartFileWriter::write(std::span<const char> piece) { return platform::write_all(fd_, piece); }

void PartFileWriter::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace plenovar::runtime
