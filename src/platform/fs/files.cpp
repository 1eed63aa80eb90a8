/*
 * Reads and writes whole files through File: read_file opens and drains a file in 64 KiB pieces,
 * while write_file creates a file, writes every byte and closes it.
 */
#include "platform/fs/files.h"

#include <algorithm>
#include <system_error>

#include "platform/fs/system_paths.h"

namespace plenovar::platform {

namespace {

constexpr std::size_t kReadPiece = 64 * 1024;

}  // namespace

// Closing first keeps the old handle from leaking; the self check keeps it from closing the handle
// it is about to take.
File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    (void)close();
    handle_ = std::exchange(other.handle_, kClosed);
    name_ = std::move(other.name_);
  }
  return *this;
}

Result<std::string> File::read_rest(std::size_t limit) {
  std::string bytes;
  for (;;) {
    // With limit 100000 the pieces are 65536, then 34464, then 0, which ends the loop.
    std::size_t want = std::min(kReadPiece, limit - bytes.size());
    if (want == 0) break;
    std::size_t filled = bytes.size();
    bytes.resize(filled + want);
    auto got = read(std::span<char>(bytes.data() + filled, want));
    if (!got) return fail(got.error());
    bytes.resize(filled + *got);
    if (*got == 0) break;
  }
  return bytes;
}

Result<std::string> read_file(const std::filesystem::path& path) {
  auto file = File::open_read(path);
  if (!file) return fail(file.error());
  return file->read_rest(std::string().max_size());
}

bool is_regular_file(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

Status write_file(const std::filesystem::path& path, std::string_view bytes) {
  auto file = File::create(path);
  if (!file) return fail(file.error());
  if (auto written = file->write_all(bytes); !written) return written;
  // Returns the close's own error, which can carry a write the system deferred.
  return file->close();
}

}  // namespace plenovar::platform
