/*
 * Reads the entry names of a ZIP archive straight from its central directory, either from an open
 * file or from bytes in memory. Both sources are wrapped as an ArchiveBytes whose read_at fills a
 * buffer at an offset or reports failure, and names_in makes every read through it. find_directory
 * finds the end record in the file's tail and follows a zip64 locator when one sits just before
 * it, yielding the entry count and the directory offset. names_in then walks the directory headers
 * one after another and copies each name's bytes unchanged.
 */
#include "platform/zip_central_directory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

namespace plenovar::platform {

namespace {

constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kEntrySignature = 0x02014b50;
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kEntryHeaderSize = 46;
constexpr std::size_t kMaxCommentSize = 0xFFFF;

// Assembles width bytes with the last byte as the most significant: 50 4B 05 06 read with a width
// of 4 gives 0x06054B50.
std::uint64_t little_endian(const unsigned char* bytes, int width) {
  std::uint64_t value = 0;
  for (int i = width - 1; i >= 0; --i) value = (value << 8) | bytes[i];
  return value;
}

// Loops until every byte is read, because pread may return fewer bytes than asked; reaching the
// end of the file first counts as failure.
bool read_file_at(int fd, std::uint64_t offset, void* buffer, std::size_t length) {
  auto* out = static_cast<unsigned char*>(buffer);
  while (length > 0) {
    ssize_t n = ::pread(fd, out, length, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    out += n;
    offset += static_cast<std::uint64_t>(n);
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

// Where the archive's bytes come from: a file or memory.
struct ArchiveBytes {
  std::uint64_t size = 0;
  std::function<bool(std::uint64_t offset, void* buffer, std::size_t length)> read_at;
};

struct Directory {
  std::uint64_t entries = 0;
  std::uint64_t offset = 0;
};

Result<Directory> find_directory(const ArchiveBytes& source) {
  const std::uint64_t file_size = source.size;
  if (file_size < kEndSize) return fail("no end record");
  // The end record is 22 bytes and may be followed by a comment of up to 65,535 bytes, so its
  // signature lies within the last 65,557 bytes, or anywhere in a shorter file.
  std::uint64_t tail_size = std::min<std::uint64_t>(file_size, kEndSize + kMaxCommentSize);
  std::vector<unsigned char> tail(tail_size);
  if (!source.read_at(file_size - tail_size, tail.data(), tail.size())) return fail("unreadable end");

  // Scans backwards from the last spot where a whole end record fits, so the record nearest the
  // end of the file wins; for a 100-byte tail the first position tried is 78.
  for (std::size_t pos = tail.size() - kEndSize + 1; pos-- > 0;) {
    const unsigned char* end = tail.data() + pos;
    if (little_endian(end, 4) != kEndSignature) continue;
    // Bytes 10 and 16 of the end record hold the total entry count and the directory's offset.
    Directory directory{little_endian(end + 10, 2), little_endian(end + 16, 4)};
    // Only a zip64 locator right before the end record makes an archive
    // zip64: without one, 65,535 entries or an offset of 0xFFFFFFFF are
    // plain values, as libzip and unzip read them.
    std::uint64_t end_offset = file_size - tail_size + pos;
    unsigned char locator[20];
    // A file too short to hold a locator before the end record, or a locator that can't be read or
    // lacks its signature, keeps the plain values.
    if (end_offset < sizeof locator || !source.read_at(end_offset - sizeof locator, locator, sizeof locator) ||
        little_endian(locator, 4) != kZip64LocatorSignature)
      return directory;
    unsigned char end64[56];
    // Bytes 8 to 15 of the locator give the zip64 end record's position; once a locator is
    // present, a missing or unreadable zip64 record is an error and the plain values are not used.
    if (!source.read_at(little_endian(locator + 8, 8), end64, sizeof end64) ||
        little_endian(end64, 4) != kZip64EndSignature)
      return fail("no zip64 end record");
    // The zip64 record's 8-byte fields at 32 and 48 give the total entry count and the directory
    // offset.
    return Directory{little_endian(end64 + 32, 8), little_endian(end64 + 48, 8)};
  }
  return fail("no end record");
}

Result<std::vector<std::string>> names_in(const ArchiveBytes& source) {
  const std::uint64_t file_size = source.size;
  auto directory = find_directory(source);
  if (!directory) return fail(directory.error());
  // Every entry takes at least a header, which bounds a lying count.
  if (directory->entries > file_size / kEntryHeaderSize) return fail("entry count too large");

  std::vector<std::string> names;
  // The reserve is bounded by the check above: a 4,600-byte file allows at most 100 entries.
  names.reserve(static_cast<std::size_t>(directory->entries));
  std::uint64_t offset = directory->offset;
  for (std::uint64_t i = 0; i < directory->entries; ++i) {
    unsigned char header[kEntryHeaderSize];
    if (!source.read_at(offset, header, sizeof header) || little_endian(header, 4) != kEntrySignature)
      return fail("damaged directory entry");
    // A header's 2-byte fields at 28, 30 and 32 give the lengths of the name, the extra field and
    // the comment that follow it.
    auto name_length = static_cast<std::size_t>(little_endian(header + 28, 2));
    std::string name(name_length, '\0');
    // The name is read as raw bytes, so a NUL byte inside it stays in the string.
    if (name_length > 0 && !source.read_at(offset + kEntryHeaderSize, name.data(), name_length))
      return fail("damaged directory entry");
    names.push_back(std::move(name));
    // The next header starts after this header's 46 bytes and its three variable fields: a 10-byte
    // name with a 24-byte extra field and no comment moves the offset by 80.
    offset += kEntryHeaderSize + name_length + little_endian(header + 30, 2) + little_endian(header + 32, 2);
  }
  return names;
}

}  // namespace

Result<std::vector<std::string>> read_central_directory_names(int fd) {
  struct stat status;
  if (::fstat(fd, &status) != 0) return fail(std::strerror(errno));
  // The size comes from fstat and reads use pread at explicit offsets, so the descriptor's own
  // position is never used; the lambda copies fd and does not close it.
  return names_in({static_cast<std::uint64_t>(status.st_size),
                   [fd](std::uint64_t offset, void* buffer, std::size_t length) {
                     return read_file_at(fd, offset, buffer, length);
                   }});
}

Result<std::vector<std::string>> read_central_directory_names(std::span<const char> bytes) {
  return names_in({bytes.size(), [bytes](std::uint64_t offset, void* buffer, std::size_t length) {
                     // The check is written as a subtraction so that offset plus length cannot
                     // overflow; a read past the end fails instead of copying.
                     if (offset > bytes.size() || length > bytes.size() - offset) return false;
                     std::memcpy(buffer, bytes.data() + offset, length);
                     return true;
                   }});
}

}  // namespace plenovar::platform
