/*
 * Unpacks every entry of a ZIP archive into a folder in directory order and stops at the first
 * failure. For each entry it opens the data and checks the name with safe_entry_path. It then
 * either makes a folder, or creates the parent folders and streams the data into a file through
 * one reused 256 KiB buffer.
 */
#include "platform/zip_unpack.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "platform/safe_entry_path.h"
#include "platform/zip_reader.h"

namespace plenovar::platform {

namespace fs = std::filesystem;

namespace {

bool create_folders(const fs::path& path) {
  std::error_code error;
  fs::create_directories(path, error);
  return !error;
}

// Repeats write until all bytes are out and retries on EINTR; a zero-byte write counts as failure
// so the loop cannot spin.
bool write_all(int fd, const char* data, std::size_t length) {
  while (length > 0) {
    ssize_t n = ::write(fd, data, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

// Creates or truncates the target and copies the entry's data into it.
bool copy_entry(ZipEntryReader& entry, const fs::path& target, bool executable, std::vector<char>& buffer) {
  // O_TRUNC lets a later entry with the same path replace the earlier file instead of failing.
  int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, executable ? 0755 : 0644);
  if (fd < 0) return false;
  bool ok = true;
  for (;;) {
    auto n = entry.read(buffer);
    // A read error, such as a checksum mismatch at the end of the data, stops the copy; the partly
    // written file stays but the result is false.
    if (!n) {
      ok = false;
      break;
    }
    if (*n == 0) break;
    if (!write_all(fd, buffer.data(), *n)) {
      ok = false;
      break;
    }
  }
  // A failed close also makes the copy fail.
  if (::close(fd) != 0) ok = false;
  return ok;
}

}  // namespace

std::expected<void, UnpackError> unpack_zip(const fs::path& archive_file, const fs::path& folder) {
  auto archive = ZipArchive::open(archive_file);
  if (!archive)
    return std::unexpected(archive.error() == ZipOpenError::unreadable ? UnpackError::unreadable
                                                                       : UnpackError::broken);
  std::vector<char> buffer(256 * 1024);
  for (std::size_t i = 0; i < archive->entry_count(); ++i) {
    // The entry is opened before its name is checked, so an entry that can't be read is refused as
    // broken even when it names a folder.
    auto entry = archive->open_entry(i);
    if (!entry) return std::unexpected(UnpackError::broken);
    const std::string& name = archive->entry_name(i);
    auto safe_path = safe_entry_path(name);
    if (!safe_path) return std::unexpected(UnpackError::broken);
    fs::path target = folder / *safe_path;

    if (is_folder_entry_name(name)) {
      if (!create_folders(target)) return std::unexpected(UnpackError::cannot_write);
      continue;
    }
    if (!create_folders(target.parent_path()) ||
        !copy_entry(*entry, target, archive->entry_is_executable(i), buffer))
      return std::unexpected(UnpackError::cannot_write);
  }
  return {};
}

}  // namespace plenovar::platform
