#include "platform/fs/files.h"

#include <algorithm>
#include <system_error>

#include "platform/fs/system_paths.h"

namespace plenovar::platform {

namespace {

constexpr std::size_t kReadPiece = 64 * 1024;

// Reads an open file to its end, or to the limit.
Result<std::string> read_from(File& file, std::size_t limit) {
  std::string bytes;
  for (;;) {
    std::size_t want = std::min(kReadPiece, limit - bytes.size());
    if (want == 0) break;
    std::size_t filled = bytes.size();
    bytes.resize(filled + want);
    auto got = file.read(std::span<char>(bytes.data() + filled, want));
    if (!got) return fail(got.error());
    bytes.resize(filled + *got);
    if (*got == 0) break;
  }
  return bytes;
}

}  // namespace

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    (void)close();
    handle_ = std::exchange(other.handle_, kClosed);
    name_ = std::move(other.name_);
  }
  return *this;
}

Result<std::string> read_file(const std::filesystem::path& path) {
  return read_prefix(path, std::string().max_size());
}

Result<std::string> read_prefix(const std::filesystem::path& path, std::size_t limit) {
  auto file = File::open_read(path);
  if (!file) return fail(file.error());
  return read_from(*file, limit);
}

Result<std::string> read_regular_file(const std::filesystem::path& path) {
  // Looked at before it is opened: opening a FIFO waits for a writer, and
  // opening a device may act on it.
  auto entry = entry_info(path);
  if (!entry) return fail(entry.error());
  if (entry->kind != EntryKind::regular) return fail(path_to_utf8(path) + ": not a regular file");
  // The entry may be swapped between the look and the open: the open itself
  // follows no link and waits for nothing, and what it opened is checked.
  auto file = File::open_read(path, true);
  if (!file) return fail(file.error());
  if (!file->is_regular()) return fail(path_to_utf8(path) + ": not a regular file");
  return read_from(*file, std::string().max_size());
}

bool is_regular_file(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

Status write_file(const std::filesystem::path& path, std::string_view bytes) {
  auto file = File::create(path);
  if (!file) return fail(file.error());
  if (auto written = file->write_all(bytes); !written) return written;
  return file->close();
}

}  // namespace plenovar::platform
