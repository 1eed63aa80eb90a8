// The records of a ZIP archive that say what it holds: the end record (and
// its ZIP64 form) that locates the central directory, and the directory's
// entries, parsed from their bytes exactly as stored. Entry names keep every
// byte, NUL included: the safe-path rule must see a NUL to refuse it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "platform/result.h"

namespace plenovar::platform {

// Where the central directory lies in the archive.
struct ZipDirectoryExtent {
  std::uint64_t entries = 0;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
};

// Reads `length` bytes at `offset` of the archive; false when it cannot.
using ZipReadAt = std::function<bool(std::uint64_t offset, void* out, std::size_t length)>;

// Finds the directory from the end of an archive of `archive_size` bytes.
// Fails when there is no end record, when the directory it names does not
// end right where the end record (or its ZIP64 form) begins, or when it
// holds fewer bytes than its entry count needs.
Result<ZipDirectoryExtent> find_central_directory(std::uint64_t archive_size, const ZipReadAt& read_at);

inline constexpr std::size_t kZipEntryHeaderSize = 46;
inline constexpr std::uint16_t kZipStored = 0;
inline constexpr std::uint16_t kZipDeflated = 8;
// General-purpose flags: encrypted; sizes and CRC-32 in a descriptor after
// the data; the deflate level (which says nothing about how to read).
inline constexpr std::uint16_t kZipEncryptedFlag = 0x0001;
inline constexpr std::uint16_t kZipDescriptorFlag = 0x0008;
inline constexpr std::uint16_t kZipDeflateLevelFlags = 0x0006;

// One entry of the central directory. `name` points into the bytes it was
// parsed from.
struct ZipEntry {
  std::string_view name;
  std::uint16_t method = 0;
  std::uint16_t flags = 0;
  bool encrypted = false;
  std::uint32_t crc32 = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t uncompressed_size = 0;
  std::uint64_t local_header_offset = 0;
  // Made on a Unix system with an execute bit in its mode (an interpreter,
  // a browser binary).
  bool executable = false;
  // Where the next entry's local header, or the directory, begins: the
  // entry's header, data and descriptor must end by then. Filled in by the
  // directory walk once the archive's layout is known.
  std::uint64_t extent_end = UINT64_MAX;
};

// Whether the reader can read the entry's data: stored or deflated, and not
// encrypted. The error says why not.
Status zip_entry_supported(const ZipEntry& entry);

// The length of the directory entry whose fixed header starts `bytes` (at
// least kZipEntryHeaderSize of them), or an error when that is no entry.
Result<std::size_t> zip_entry_record_length(std::span<const char> bytes);

// Parses one whole directory entry (zip_entry_record_length bytes), taking
// sizes and offset from its ZIP64 field where the header defers to it.
Result<ZipEntry> parse_zip_entry(std::span<const char> record);

inline constexpr std::size_t kZipLocalHeaderSize = 30;

// The length of a local header (its fixed part from `bytes`, at least
// kZipLocalHeaderSize of them) with its name and extra field: where the
// entry's data starts. An error when that is no local header.
Result<std::size_t> zip_local_header_length(std::span<const char> bytes);

// What a local header says of its entry. Other readers (and other
// unpackers) go by it rather than by the directory, so it must say the same.
struct ZipLocalHeader {
  std::string_view name;
  std::uint16_t method = 0;
  std::uint16_t flags = 0;
  std::uint32_t crc32 = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t uncompressed_size = 0;
  bool zip64 = false;  // sizes in a ZIP64 field: a data descriptor then holds 8-byte sizes
  std::size_t length = 0;  // with the name and the extra field
};

// Parses a whole local header (zip_local_header_length bytes).
Result<ZipLocalHeader> parse_zip_local_header(std::span<const char> header);

// Whether the local header agrees with the directory's entry: the same name
// byte for byte, method and flags (the deflate level aside), and CRC-32 and
// sizes, which an entry with a data descriptor may leave at 0 here.
Status zip_local_header_agrees(const ZipLocalHeader& local, const ZipEntry& entry);

// The data descriptor that `bytes` (those right after the entry's data)
// begin with, checked against the directory's entry: its length, or an
// error when it is missing or says otherwise. With or without its optional
// signature; 8-byte sizes after a ZIP64 local header.
Result<std::size_t> zip_descriptor_length(std::span<const char> bytes, const ZipEntry& entry, bool zip64);

}  // namespace plenovar::platform
