// Reading a ZIP archive through its central directory, in large blocks.
//
// The directory is walked entry by entry and never held whole: an archive of
// a hundred thousand entries costs no more memory than one of ten. Entry
// data goes through a reader that serves consecutive entries from one block
// of the file, so many small entries cost one read, not one per entry. Each
// thread that unpacks has its own entry reader. Stored and deflate entries
// are supported; every entry's length and CRC-32 are checked at its end.
// A deflated entry whose data and inflated bytes both fit a bounded buffer
// is inflated whole (faster); a larger one is streamed, so that no entry
// costs memory beyond the bound.
//
// Other readers go by the local headers, or find the directory from the end
// record's place: the archive is read only where they all agree. Opening
// walks the whole directory once, and refuses a directory that holds more or
// fewer entries than its end record counts, or whose entries overlap one
// another or the directory; each entry's local header (and data descriptor)
// must say what the directory says.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <memory>
#include <span>
#include <vector>

#include "platform/fs/files.h"
#include "platform/result.h"
#include "platform/archive/zip_central_directory.h"
#include "platform/archive/whole_inflate.h"
#include "platform/archive/zip_layout.h"

struct z_stream_s;

namespace plenovar::platform {

enum class ZipOpenError {
  unreadable,  // the file cannot be opened for reading
  not_a_zip,   // no end record, a damaged directory, or overlapping entries
};

class ZipArchive {
 public:
  static std::expected<ZipArchive, ZipOpenError> open(const std::filesystem::path& path);
  // An archive held in memory; the bytes must outlive the archive.
  static std::expected<ZipArchive, ZipOpenError> open_in_memory(std::span<const char> bytes);
  ZipArchive(ZipArchive&& other) noexcept;
  ZipArchive& operator=(ZipArchive&& other) noexcept;
  ZipArchive(const ZipArchive&) = delete;
  ZipArchive& operator=(const ZipArchive&) = delete;
  ~ZipArchive();

  std::uint64_t entry_count() const { return directory_.entries; }
  const ZipDirectoryExtent& directory() const { return directory_; }
  std::uint64_t size() const { return size_; }
  // The sum of the entries' uncompressed sizes.
  std::uint64_t unpacked_bytes() const { return layout_.unpacked_bytes; }
  // Where the entry of that directory index must end.
  std::uint64_t extent_end(std::uint64_t index) const {
    return index < layout_.extent_ends.size() ? layout_.extent_ends[index] : UINT64_MAX;
  }
  // Reads exactly out.size() bytes at offset; false when it cannot.
  bool read_at(std::uint64_t offset, std::span<char> out) const;

 private:
  ZipArchive(std::optional<File> file, const char* memory, std::uint64_t size)
      : file_(std::move(file)), memory_(memory), size_(size) {}
  // Finds the directory and lays out its entries; not_a_zip when there is
  // none or it does not hold.
  static std::expected<ZipArchive, ZipOpenError> located(ZipArchive archive);
  // Where the bytes are: a file, or memory (no file then).
  std::optional<File> file_;
  const char* memory_ = nullptr;
  std::uint64_t size_ = 0;
  ZipDirectoryExtent directory_;
  ZipLayout layout_;
};

// A window on the archive's bytes, refilled one block at a time.
class ZipBlockReader {
 public:
  static constexpr std::size_t kBlockSize = 256 * 1024;
  explicit ZipBlockReader(const ZipArchive& archive) : archive_(&archive) {}

  // The bytes from offset to the end of the block in hand, reading a new
  // block at offset when the one in hand does not hold at least `at_least`
  // of them (at most kBlockSize). Fewer than `at_least` only at the end of
  // the archive; empty when the archive cannot be read there.
  std::span<const char> view(std::uint64_t offset, std::size_t at_least);

 private:
  const ZipArchive* archive_;
  std::vector<char> block_;
  std::uint64_t block_offset_ = 0;
};

// Walks the directory in its order.
class ZipDirectoryCursor {
 public:
  explicit ZipDirectoryCursor(const ZipArchive& archive);

  // The next entry, whose name stays valid until the next call; nothing
  // after the last one; an error for a damaged entry or a directory that
  // ends before or after its count.
  Result<std::optional<ZipEntry>> next();

 private:
  const ZipArchive* archive_;
  ZipBlockReader reader_;
  std::uint64_t index_ = 0;
  std::uint64_t position_;
  std::uint64_t end_;
  std::uint64_t remaining_;
};

// Hands entries' uncompressed data over, piece by piece. One per thread.
class ZipEntryReader {
 public:
  using Sink = std::function<bool(std::span<const char>)>;

  // The most an entry may inflate to, and take in the archive, to be
  // inflated whole. It is the size of the buffer a streamed entry inflates
  // into, piece by piece, so inflating whole costs no memory beyond
  // streaming's; and within one block, so that the data are in hand in one
  // view.
  static constexpr std::size_t kWholeInflateLimit = 128 * 1024;
  static_assert(kWholeInflateLimit <= ZipBlockReader::kBlockSize);

  // `whole_inflate_limit` 0 streams every entry (tests compare the roads).
  explicit ZipEntryReader(const ZipArchive& archive, std::size_t whole_inflate_limit = kWholeInflateLimit);
  ZipEntryReader(const ZipEntryReader&) = delete;
  ZipEntryReader& operator=(const ZipEntryReader&) = delete;
  ~ZipEntryReader();

  // Finds the entry's data. Fails for an entry that cannot be read: an
  // unsupported method, encryption, a damaged local header or one that
  // differs from the directory, data that reach into the next entry.
  Status open(const ZipEntry& entry);

  // Hands the opened entry's data to the sink. Fails when the data ends
  // early, does not inflate, or differs from the entry's length or CRC-32
  // (no byte past the entry's length is handed over), when its data
  // descriptor differs, or when the sink answers false.
  Status copy(const Sink& sink);

 private:
  Status copy_stored(const Sink& sink);
  Status copy_deflated(const Sink& sink);
  Status copy_streamed(const Sink& sink);
  Status copy_inflated_whole(std::span<const char> data, const Sink& sink);
  Status finish(std::uint64_t length, std::uint32_t crc);

  ZipBlockReader reader_;
  ZipEntry entry_;
  std::uint64_t data_offset_ = 0;
  bool zip64_ = false;  // the local header's sizes were in a ZIP64 field
  std::size_t whole_inflate_limit_;
  WholeInflater whole_inflater_;
  std::vector<char> inflated_;
  struct EndInflater {
    void operator()(z_stream_s* stream) const;
  };
  std::unique_ptr<z_stream_s, EndInflater> inflater_;  // made for the first deflated entry
};

}  // namespace plenovar::platform
