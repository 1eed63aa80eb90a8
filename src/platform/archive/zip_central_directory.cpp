/*
 * Locates and parses the ZIP records that describe an archive's contents, reading every multi-byte
 * field little-endian at a fixed offset. find_central_directory scans the archive's tail backwards
 * for an end record, follows a ZIP64 locator only when a field holds an all-ones placeholder, and
 * requires the directory to end exactly where that record starts. Directory entries and local
 * headers are parsed on their own, with ZIP64 values replacing placeholders, and are then compared
 * field by field. Data descriptors are matched against the directory entry both with and without
 * their signature.
 */
#include "platform/archive/zip_central_directory.h"

#include <algorithm>
#include <initializer_list>
#include <vector>

namespace plenovar::platform {

namespace {

constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kEntrySignature = 0x02014b50;
constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::uint32_t kDescriptorSignature = 0x08074b50;
constexpr std::uint16_t kZip64Field = 0x0001;
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kZip64LocatorSize = 20;
constexpr std::size_t kZip64EndSize = 56;
constexpr std::size_t kMaxCommentSize = 0xFFFF;
constexpr std::uint8_t kMadeOnUnix = 3;

std::uint64_t little_endian(const void* at, int width) {
  const auto* bytes = static_cast<const unsigned char*>(at);
  std::uint64_t value = 0;
  // Builds the value from the last byte back, so bytes 0x34 0x12 at width 2 give 0x1234; callers
  // keep `width` within 8 and all `width` bytes readable.
  for (int i = width - 1; i >= 0; --i) value = (value << 8) | bytes[i];
  return value;
}

// The directory an end record at `end_offset` names, through its ZIP64
// records when it has them. A count of 0xFFFF or an offset of 0xFFFFFFFF
// may be real values: only a ZIP64 locator in front of the record says they
// are placeholders.
Result<ZipDirectoryExtent> directory_of(const unsigned char* end, std::uint64_t end_offset,
                                        const ZipReadAt& read_at) {
  // The count is read at byte 10, the directory size at 12 and its offset at 16; the initializer
  // follows the struct's order of entries, offset, size.
  ZipDirectoryExtent plain{little_endian(end + 10, 2), little_endian(end + 16, 4), little_endian(end + 12, 4)};
  // A placeholder in any of the three fields makes a ZIP64 locator worth looking for; without one,
  // all three are taken as real.
  bool may_defer = plain.entries == 0xFFFF || plain.offset == 0xFFFFFFFF || plain.size == 0xFFFFFFFF;
  unsigned char locator[kZip64LocatorSize];
  // The locator must fill the 20 bytes just before the end record, so an end record less than 20
  // bytes into the archive has none.
  if (!may_defer || end_offset < sizeof locator || !read_at(end_offset - sizeof locator, locator, sizeof locator) ||
      little_endian(locator, 4) != kZip64LocatorSignature) {
    // A reader that trusts the end record's place instead of the offset (as
    // readers of self-extracting archives do) must find the same directory.
    if (plain.offset + plain.size != end_offset) return fail("directory does not end at the end record");
    return plain;
  }
  std::uint64_t end64_offset = little_endian(locator + 8, 8);
  unsigned char end64[kZip64EndSize];
  std::uint64_t before_locator = end_offset - sizeof locator;
  // The 56-byte ZIP64 end record must lie wholly before the locator; testing before_locator first
  // keeps the subtraction from wrapping.
  if (before_locator < sizeof end64 || end64_offset > before_locator - sizeof end64 ||
      !read_at(end64_offset, end64, sizeof end64) ||
      little_endian(end64, 4) != kZip64EndSignature)
    return fail("no zip64 end record");
  // The ZIP64 record's 8-byte fields hold the count at 32, the size at 40 and the offset at 48.
  ZipDirectoryExtent extent{little_endian(end64 + 32, 8), little_endian(end64 + 48, 8), little_endian(end64 + 40, 8)};
  // Here the directory must end at the ZIP64 end record rather than the plain one; the first test
  // keeps the subtraction from wrapping.
  if (extent.offset > end64_offset || extent.size != end64_offset - extent.offset)
    return fail("directory does not end at the end record");
  return extent;
}

// The ZIP64 field of an extra field holds, in this order, each of the
// values that its header marks as deferred with all bits set. True when the
// field was there and stood in for at least one value; with no such field
// the values were real after all.
Result<bool> read_zip64_field(std::span<const char> extra, std::initializer_list<std::uint64_t*> values) {
  // With no placeholder among the values, the extra field is not even scanned.
  if (std::none_of(values.begin(), values.end(), [](auto* v) { return *v == 0xFFFFFFFF; })) return false;
  // Each block is a 2-byte id, a 2-byte length and its data; a block that overruns the field ends
  // the walk instead of failing.
  for (std::size_t pos = 0; pos + 4 <= extra.size();) {
    auto id = little_endian(extra.data() + pos, 2);
    auto size = static_cast<std::size_t>(little_endian(extra.data() + pos + 2, 2));
    if (pos + 4 + size > extra.size()) break;
    if (id == kZip64Field) {
      std::size_t at = pos + 4;
      // Only placeholders take 8-byte slots, in the order given: with just the offset at
      // 0xFFFFFFFF, the offset comes from the field's first 8 bytes.
      for (auto* value : values) {
        if (*value != 0xFFFFFFFF) continue;
        if (at + 8 > pos + 4 + size) return fail("damaged zip64 field");
        *value = little_endian(extra.data() + at, 8);
        at += 8;
      }
      // Only the first ZIP64 block is read.
      return true;
    }
    pos += 4 + size;
  }
  // The placeholders were present but no ZIP64 block stood in for them, so they keep 0xFFFFFFFF as
  // real values.
  return false;
}

}  // namespace

Result<ZipDirectoryExtent> find_central_directory(std::uint64_t archive_size, const ZipReadAt& read_at) {
  if (archive_size < kEndSize) return fail("no end record");
  // An end record is followed by a comment of at most 0xFFFF bytes, so it starts within the last
  // 22 + 65535 bytes.
  std::uint64_t tail_size = std::min<std::uint64_t>(archive_size, kEndSize + kMaxCommentSize);
  std::vector<unsigned char> tail(tail_size);
  std::uint64_t tail_offset = archive_size - tail_size;
  if (!read_at(tail_offset, tail.data(), tail.size())) return fail("unreadable end");

  // The last end record whose directory fits the archive: a comment may
  // hold bytes that look like one.
  std::string last_error = "no end record";
  // The scan runs from the last place where 22 bytes fit down to 0; the `pos-- > 0` test stops
  // after 0 without wrapping, and a 22-byte tail tries only pos 0.
  for (std::size_t pos = tail.size() - kEndSize + 1; pos-- > 0;) {
    if (little_endian(tail.data() + pos, 4) != kEndSignature) continue;
    // tail_offset + pos is the record's place in the archive, which directory_of compares with
    // where the directory ends.
    auto extent = directory_of(tail.data() + pos, tail_offset + pos, read_at);
    if (!extent) {
      last_error = extent.error();
      continue;
    }
    // Every entry takes at least a header, which bounds a lying count.
    if (extent->entries > extent->size / kZipEntryHeaderSize) {
      last_error = "entry count too large";
      continue;
    }
    return extent;
  }
  // This is the error of the candidate rejected last, which lies nearest the archive's start.
  return fail(last_error);
}

// Encryption is checked first, so an encrypted entry with an unknown method reports encryption.
Status zip_entry_supported(const ZipEntry& entry) {
  if (entry.encrypted) return fail("encrypted entry");
  if (entry.method != kZipStored && entry.method != kZipDeflated) return fail("unsupported compression method");
  return {};
}

Result<std::size_t> zip_entry_record_length(std::span<const char> bytes) {
  if (bytes.size() < kZipEntryHeaderSize || little_endian(bytes.data(), 4) != kEntrySignature)
    return fail("damaged directory entry");
  // The length is 46 fixed bytes plus the name, extra and comment lengths read at 28, 30 and 32.
  return kZipEntryHeaderSize + little_endian(bytes.data() + 28, 2) + little_endian(bytes.data() + 30, 2) +
         little_endian(bytes.data() + 32, 2);
}

Result<ZipEntry> parse_zip_entry(std::span<const char> record) {
  auto length = zip_entry_record_length(record);
  if (!length) return fail(length.error());
  // A span shorter than the whole record is refused rather than read past.
  if (record.size() < *length) return fail("damaged directory entry");
  const char* header = record.data();
  auto name_length = static_cast<std::size_t>(little_endian(header + 28, 2));
  auto extra_length = static_cast<std::size_t>(little_endian(header + 30, 2));

  ZipEntry entry;
  // The name views the record's own bytes, so those bytes must outlive the entry.
  entry.name = std::string_view(header + kZipEntryHeaderSize, name_length);
  entry.flags = static_cast<std::uint16_t>(little_endian(header + 8, 2));
  entry.encrypted = (entry.flags & kZipEncryptedFlag) != 0;
  entry.method = static_cast<std::uint16_t>(little_endian(header + 10, 2));
  entry.crc32 = static_cast<std::uint32_t>(little_endian(header + 16, 4));
  entry.compressed_size = little_endian(header + 20, 4);
  entry.uncompressed_size = little_endian(header + 24, 4);
  entry.local_header_offset = little_endian(header + 42, 4);
  // The byte at 5 names the system that wrote the entry; the Unix mode is the top 16 bits of the
  // attributes at 38, and 0111 tests any execute bit.
  auto made_on = static_cast<std::uint8_t>(little_endian(header + 5, 1));
  auto mode = static_cast<std::uint32_t>(little_endian(header + 38, 4) >> 16);
  entry.executable = made_on == kMadeOnUnix && (mode & 0111) != 0;

  // The ZIP64 field's slot order is uncompressed size, compressed size, then offset, and this list
  // must keep that order.
  auto zip64 = read_zip64_field(std::span(header + kZipEntryHeaderSize + name_length, extra_length),
                                {&entry.uncompressed_size, &entry.compressed_size, &entry.local_header_offset});
  // Whether a ZIP64 field was used does not matter for a directory entry; only a damaged field
  // fails it.
  if (!zip64) return fail(zip64.error());
  return entry;
}

Result<std::size_t> zip_local_header_length(std::span<const char> bytes) {
  if (bytes.size() < kZipLocalHeaderSize || little_endian(bytes.data(), 4) != kLocalSignature)
    return fail("damaged local header");
  // This is 30 fixed bytes plus the name and extra lengths read at 26 and 28, which is the offset
  // of the entry's data from the header's start.
  return kZipLocalHeaderSize + little_endian(bytes.data() + 26, 2) + little_endian(bytes.data() + 28, 2);
}

Result<ZipLocalHeader> parse_zip_local_header(std::span<const char> header) {
  auto length = zip_local_header_length(header);
  if (!length) return fail(length.error());
  if (header.size() < *length) return fail("damaged local header");
  const char* at = header.data();
  auto name_length = static_cast<std::size_t>(little_endian(at + 26, 2));
  ZipLocalHeader local;
  local.flags = static_cast<std::uint16_t>(little_endian(at + 6, 2));
  local.method = static_cast<std::uint16_t>(little_endian(at + 8, 2));
  local.crc32 = static_cast<std::uint32_t>(little_endian(at + 14, 4));
  local.compressed_size = little_endian(at + 18, 4);
  local.uncompressed_size = little_endian(at + 22, 4);
  local.name = std::string_view(at + kZipLocalHeaderSize, name_length);
  local.length = *length;
  // The extra field is whatever remains of the header after its fixed part and the name.
  auto zip64 = read_zip64_field(header.subspan(kZipLocalHeaderSize + name_length, *length - kZipLocalHeaderSize - name_length),
                                {&local.uncompressed_size, &local.compressed_size});
  if (!zip64) return fail(zip64.error());
  // This decides later whether the data descriptor holds 4-byte or 8-byte sizes.
  local.zip64 = *zip64;
  return local;
}

Status zip_local_header_agrees(const ZipLocalHeader& local, const ZipEntry& entry) {
  if (local.name != entry.name) return fail("local name differs");
  if (local.method != entry.method) return fail("local method differs");
  // XOR keeps only the bits that differ, and the mask lets the deflate-level bits differ, so flags
  // 0x0008 and 0x000A agree.
  if ((local.flags ^ entry.flags) & ~kZipDeflateLevelFlags) return fail("local flags differ");
  // With a descriptor the writer may not have known these yet.
  bool later = (entry.flags & kZipDescriptorFlag) != 0;
  // A zero local value passes only with a descriptor: a local CRC-32 of 0 against a directory
  // CRC-32 of 0x1234 agrees when flag 0x0008 is set and fails otherwise.
  auto agrees = [later](std::uint64_t local_value, std::uint64_t value) {
    return local_value == value || (later && local_value == 0);
  };
  if (!agrees(local.crc32, entry.crc32)) return fail("local CRC-32 differs");
  if (!agrees(local.compressed_size, entry.compressed_size) || !agrees(local.uncompressed_size, entry.uncompressed_size))
    return fail("local sizes differ");
  return {};
}

Result<std::size_t> zip_descriptor_length(std::span<const char> bytes, const ZipEntry& entry, bool zip64) {
  const std::size_t width = zip64 ? 8 : 4;
  auto says_the_same = [&](std::size_t at) {
    // Checks that the CRC-32 and both sizes at `at` equal the directory entry's values, and are
    // within the bytes given.
    return bytes.size() >= at + 4 + 2 * width && little_endian(bytes.data() + at, 4) == entry.crc32 &&
           little_endian(bytes.data() + at + 4, static_cast<int>(width)) == entry.compressed_size &&
           little_endian(bytes.data() + at + 4 + width, static_cast<int>(width)) == entry.uncompressed_size;
  };
  // The signature is optional, and a CRC-32 may look like one: both readings.
  if (bytes.size() >= 4 && little_endian(bytes.data(), 4) == kDescriptorSignature && says_the_same(4))
    return 8 + 2 * width;
  // This reading is tried second, so a CRC-32 that happens to equal the signature still matches
  // here; the result is 12 or 20 bytes without the signature, against 16 or 24 with it.
  if (says_the_same(0)) return 4 + 2 * width;
  return fail("data descriptor differs");
}

}  // namespace plenovar::platform
