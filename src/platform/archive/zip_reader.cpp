/*
 * Opens an archive from a file or from memory, checks its directory and layout once, and then
 * serves its bytes in blocks. ZipArchive::located finds the end record, walks every directory
 * entry into a ZipLayoutBuilder and keeps the resulting extent ends, which later cursors attach to
 * each entry they yield. A ZipEntryReader must be opened on an entry before copy: open checks the
 * local header against the directory entry and its extent end, and copy takes the stored,
 * whole-inflate or streamed road. Each road ends in finish, which checks length, CRC-32 and any
 * data descriptor.
 */
#include "platform/archive/zip_reader.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>

namespace plenovar::platform {

namespace {

constexpr const char* kDamaged = "damaged entry data";
// One size serves as the streaming buffer and as the cap on whole inflation, so inflated_ holds
// the output of either road.
constexpr std::size_t kInflatedPiece = ZipEntryReader::kWholeInflateLimit;

}  // namespace

std::expected<ZipArchive, ZipOpenError> ZipArchive::open(const std::filesystem::path& path) {
  auto file = File::open_read(path);
  if (!file) return std::unexpected(ZipOpenError::unreadable);
  auto size = file->size();
  if (!size) return std::unexpected(ZipOpenError::unreadable);
  // A null memory pointer marks a file-backed archive, since read_at tries memory first.
  return located(ZipArchive(std::move(*file), nullptr, *size));
}

std::expected<ZipArchive, ZipOpenError> ZipArchive::open_in_memory(std::span<const char> bytes) {
  return located(ZipArchive(std::nullopt, bytes.data(), bytes.size()));
}

std::expected<ZipArchive, ZipOpenError> ZipArchive::located(ZipArchive archive) {
  auto directory = find_central_directory(archive.size_, [&](std::uint64_t offset, void* out, std::size_t length) {
    return archive.read_at(offset, std::span<char>(static_cast<char*>(out), length));
  });
  if (!directory) return std::unexpected(ZipOpenError::not_a_zip);
  archive.directory_ = *directory;
  ZipLayoutBuilder layout;
  // layout_ is still empty during this walk, so extent_end stamps every entry here with
  // UINT64_MAX; only cursors made after opening carry real bounds.
  ZipDirectoryCursor cursor(archive);
  for (;;) {
    auto entry = cursor.next();
    if (!entry) return std::unexpected(ZipOpenError::not_a_zip);
    if (!*entry) break;
    layout.add(**entry);
  }
  // The directory's offset bounds the last entry in file order.
  auto laid_out = layout.finish(directory->offset);
  if (!laid_out) return std::unexpected(ZipOpenError::not_a_zip);
  archive.layout_ = std::move(*laid_out);
  return archive;
}

// The moved-from archive keeps no file, no memory and size 0, so every read on it fails.
ZipArchive::ZipArchive(ZipArchive&& other) noexcept
    : file_(std::exchange(other.file_, std::nullopt)),
      memory_(std::exchange(other.memory_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      directory_(other.directory_),
      layout_(std::move(other.layout_)) {}

ZipArchive& ZipArchive::operator=(ZipArchive&& other) noexcept {
  if (this != &other) {
    file_ = std::exchange(other.file_, std::nullopt);
    memory_ = std::exchange(other.memory_, nullptr);
    size_ = std::exchange(other.size_, 0);
    directory_ = other.directory_;
    layout_ = std::move(other.layout_);
  }
  return *this;
}

ZipArchive::~ZipArchive() = default;

bool ZipArchive::read_at(std::uint64_t offset, std::span<char> out) const {
  // Written with subtraction so offset plus length cannot overflow: for size 100, offset 90 and 20
  // bytes, 20 > 10 gives false.
  if (offset > size_ || out.size() > size_ - offset) return false;
  if (memory_) {
    if (!out.empty()) std::memcpy(out.data(), memory_ + offset, out.size());
    return true;
  }
  return file_ && file_->read_at(offset, out);
}

std::span<const char> ZipBlockReader::view(std::uint64_t offset, std::size_t at_least) {
  std::uint64_t size = archive_->size();
  if (offset >= size) return {};
  at_least = static_cast<std::size_t>(std::min<std::uint64_t>(at_least, size - offset));
  // For a block held at 1000, view(1100, 40) has 100 bytes into the block and plenty left, so it
  // is reused. The max with 1 makes an offset at the block's very end read a new block.
  bool in_hand = offset >= block_offset_ && offset - block_offset_ <= block_.size() &&
                 block_.size() - (offset - block_offset_) >= std::max<std::size_t>(at_least, 1);
  if (!in_hand) {
    // The new block starts at the offset itself and runs to kBlockSize or the archive's end.
    auto length = static_cast<std::size_t>(std::min<std::uint64_t>(kBlockSize, size - offset));
    block_.resize(length);
    if (!archive_->read_at(offset, block_)) {
      // Clearing keeps a half-read block from being taken as held.
      block_.clear();
      return {};
    }
    block_offset_ = offset;
  }
  auto start = static_cast<std::size_t>(offset - block_offset_);
  // Everything to the block's end is returned, often more than at_least.
  return std::span<const char>(block_).subspan(start);
}

ZipDirectoryCursor::ZipDirectoryCursor(const ZipArchive& archive)
    : archive_(&archive),
      reader_(archive),
      position_(archive.directory().offset),
      end_(archive.directory().offset + archive.directory().size),
      remaining_(archive.directory().entries) {}

Result<std::optional<ZipEntry>> ZipDirectoryCursor::next() {
  if (remaining_ == 0) {
    // Entries past the count would be read by a reader that walks the
    // directory's bytes rather than its count.
    if (position_ != end_) return fail("directory holds more than its count");
    return std::nullopt;
  }
  // position_ never passes end_, because it advances only by a length already checked against end_
  // - position_, so this subtraction cannot wrap.
  if (end_ - position_ < kZipEntryHeaderSize) return fail("directory ends early");
  auto header = reader_.view(position_, kZipEntryHeaderSize);
  auto length = zip_entry_record_length(header);
  if (!length) return fail(length.error());
  if (*length > end_ - position_) return fail("directory ends early");
  auto record = reader_.view(position_, *length);
  // A record longer than kBlockSize also comes back short here, since a view never spans two
  // blocks.
  if (record.size() < *length) return fail("unreadable directory");
  auto entry = parse_zip_entry(record.first(*length));
  if (!entry) return fail(entry.error());
  position_ += *length;
  --remaining_;
  // Both walks count entries in directory order, so index_ matches the index that
  // ZipLayoutBuilder::add stored.
  entry->extent_end = archive_->extent_end(index_++);
  return std::optional<ZipEntry>(*entry);
}

void ZipEntryReader::EndInflater::operator()(z_stream_s* stream) const {
  inflateEnd(stream);
  delete stream;
}

ZipEntryReader::ZipEntryReader(const ZipArchive& archive, std::size_t whole_inflate_limit)
    : reader_(archive), whole_inflate_limit_(std::min(whole_inflate_limit, kInflatedPiece)) {}

ZipEntryReader::~ZipEntryReader() = default;

Status ZipEntryReader::open(const ZipEntry& entry) {
  if (auto supported = zip_entry_supported(entry); !supported) return supported;
  auto length = zip_local_header_length(reader_.view(entry.local_header_offset, kZipLocalHeaderSize));
  if (!length) return fail(length.error());
  auto header = reader_.view(entry.local_header_offset, *length);
  // The view may be shorter than the header near the archive's end; the min keeps first() in
  // bounds and leaves the parser to refuse it.
  auto local = parse_zip_local_header(header.first(std::min(header.size(), *length)));
  if (!local) return fail(local.error());
  if (auto agrees = zip_local_header_agrees(*local, entry); !agrees) return agrees;
  std::uint64_t data_offset = entry.local_header_offset + local->length;
  // The data must start and end before the entry's extent end; the subtraction avoids wrapping on
  // large sizes.
  if (data_offset > entry.extent_end || entry.compressed_size > entry.extent_end - data_offset)
    return fail("entries overlap");
  entry_ = entry;
  // The name may view a buffer that does not outlive this call, so it is dropped rather than kept
  // dangling.
  entry_.name = {};  // not needed past this call
  data_offset_ = data_offset;
  zip64_ = local->zip64;
  return {};
}

Status ZipEntryReader::copy(const Sink& sink) {
  return entry_.method == kZipStored ? copy_stored(sink) : copy_deflated(sink);
}

Status ZipEntryReader::copy_stored(const Sink& sink) {
  if (entry_.compressed_size != entry_.uncompressed_size) return fail(kDamaged);
  std::uint32_t crc = 0;
  std::uint64_t done = 0;
  while (done < entry_.compressed_size) {
    // Asking for one byte takes whatever the current block holds; the next line cuts it at the
    // entry's end.
    auto piece = reader_.view(data_offset_ + done, 1);
    if (piece.empty()) return fail(kDamaged);
    piece = piece.first(static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), entry_.compressed_size - done)));
    crc = static_cast<std::uint32_t>(
        crc32_z(crc, reinterpret_cast<const Bytef*>(piece.data()), static_cast<z_size_t>(piece.size())));
    // Stored pieces reach the sink before the CRC is known; a mismatch is reported by finish
    // afterwards.
    if (!sink(piece)) return fail("the receiver refused the data");
    done += piece.size();
  }
  return finish(done, crc);
}

Status ZipEntryReader::copy_deflated(const Sink& sink) {
  // Both sizes within the limit, which is at most one block, let the whole compressed data come in
  // one view.
  if (whole_inflater_.available() && entry_.compressed_size <= whole_inflate_limit_ &&
      entry_.uncompressed_size <= whole_inflate_limit_) {
    auto length = static_cast<std::size_t>(entry_.compressed_size);
    auto data = reader_.view(data_offset_, length);
    if (data.size() < length) return fail(kDamaged);
    return copy_inflated_whole(data.first(length), sink);
  }
  return copy_streamed(sink);
}

Status ZipEntryReader::copy_inflated_whole(std::span<const char> data, const Sink& sink) {
  auto length = static_cast<std::size_t>(entry_.uncompressed_size);
  // The buffer only grows and is shared with streaming.
  if (inflated_.size() < kInflatedPiece) inflated_.resize(kInflatedPiece);
  std::span<char> out(inflated_.data(), length);
  if (!whole_inflater_.inflate(data, out)) return fail(kDamaged);
  auto crc = static_cast<std::uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(out.data()), out.size()));
  // Checked before the receiver sees a byte: damaged data is never written.
  if (auto finished = finish(length, crc); !finished) return finished;
  if (!out.empty() && !sink(out)) return fail("the receiver refused the data");
  return {};
}

Status ZipEntryReader::copy_streamed(const Sink& sink) {
  if (!inflater_) {
    inflater_.reset(new z_stream_s{});
    // Raw deflate: a ZIP entry has no zlib header.
    if (inflateInit2(inflater_.get(), -MAX_WBITS) != Z_OK) {
      // Dropping the stream makes the next call initialise afresh instead of resetting a stream
      // that never started.
      inflater_.reset();
      return fail("cannot start inflating");
    }
    if (inflated_.size() < kInflatedPiece) inflated_.resize(kInflatedPiece);
  } else if (inflateReset(inflater_.get()) != Z_OK) {
    return fail("cannot start inflating");
  }
  z_stream_s& z = *inflater_;
  std::uint64_t consumed = 0;
  std::uint64_t produced = 0;
  std::uint32_t crc = 0;
  for (;;) {
    // Input is refilled only once zlib has used all of it, capped to the entry's remaining bytes
    // and to UINT_MAX because avail_in is a uInt.
    if (z.avail_in == 0 && consumed < entry_.compressed_size) {
      auto piece = reader_.view(data_offset_ + consumed, 1);
      if (piece.empty()) return fail(kDamaged);
      auto take = static_cast<std::size_t>(
          std::min<std::uint64_t>({piece.size(), entry_.compressed_size - consumed, UINT_MAX}));
      // zlib's next_in is a non-const pointer, but inflate only reads through it.
      z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
      z.avail_in = static_cast<uInt>(take);
      consumed += take;
    }
    z.next_out = reinterpret_cast<Bytef*>(inflated_.data());
    // The whole buffer is offered each round; its output goes to the sink at once, so it can be
    // reused.
    z.avail_out = static_cast<uInt>(inflated_.size());
    int status = inflate(&z, Z_NO_FLUSH);
    std::size_t out = inflated_.size() - z.avail_out;
    if (out > 0) {
      // Output beyond the stated length fails before the sink sees it: with 1000 bytes stated, 900
      // produced and 200 more, this fails.
      if (out > entry_.uncompressed_size - produced) return fail(kDamaged);
      produced += out;
      crc = static_cast<std::uint32_t>(crc32_z(crc, reinterpret_cast<const Bytef*>(inflated_.data()), out));
      if (!sink(std::span<const char>(inflated_.data(), out))) return fail("the receiver refused the data");
    }
    if (status == Z_STREAM_END) break;
    // Z_BUF_ERROR only means more input is needed, unless every compressed byte has already been
    // fed, which makes the stream truncated.
    bool starved = status == Z_BUF_ERROR && z.avail_in == 0 && consumed == entry_.compressed_size;
    if ((status != Z_OK && status != Z_BUF_ERROR) || starved) return fail(kDamaged);
  }
  // inflateReset leaves avail_in as it is, and refills happen only when it is 0, so leftover bytes
  // would otherwise become the next entry's input.
  z.avail_in = 0;
  return finish(produced, crc);
}

Status ZipEntryReader::finish(std::uint64_t length, std::uint32_t crc) {
  if (length != entry_.uncompressed_size || crc != entry_.crc32) return fail(kDamaged);
  if (!(entry_.flags & kZipDescriptorFlag)) return {};
  std::uint64_t data_end = data_offset_ + entry_.compressed_size;
  // The view may be shorter at the archive's end; zip_descriptor_length judges what it needs.
  constexpr std::size_t kLongestDescriptor = 24;
  auto descriptor = zip_descriptor_length(reader_.view(data_end, kLongestDescriptor), entry_, zip64_);
  if (!descriptor) return fail(descriptor.error());
  // The descriptor too must end before the entry's extent end.
  if (*descriptor > entry_.extent_end - data_end) return fail("entries overlap");
  return {};
}

}  // namespace plenovar::platform
