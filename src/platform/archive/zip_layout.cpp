/*
 * Checks that no entry's bytes run into the next entry or the directory, and records how far each
 * entry may reach. Entries are added in directory order; finish sorts them by start, holds each to
 * the next start, and writes that bound back by directory index.
 */
#include "platform/archive/zip_layout.h"

#include <algorithm>

namespace plenovar::platform {

void ZipLayoutBuilder::add(const ZipEntry& entry) {
  std::uint64_t header = kZipLocalHeaderSize + entry.name.size();
  // An end that would wrap becomes UINT64_MAX, so the entry fails in finish instead of seeming
  // short.
  std::uint64_t least_end = entry.local_header_offset <= UINT64_MAX - header - entry.compressed_size
                                ? entry.local_header_offset + header + entry.compressed_size
                                : UINT64_MAX;
  extents_.push_back({entry.local_header_offset, least_end, extents_.size()});
  unpacked_bytes_ = entry.uncompressed_size <= UINT64_MAX - unpacked_bytes_ ? unpacked_bytes_ + entry.uncompressed_size
                                                                           : UINT64_MAX;
}

Result<ZipLayout> ZipLayoutBuilder::finish(std::uint64_t directory_offset) {
  std::sort(extents_.begin(), extents_.end(), [](const Extent& a, const Extent& b) { return a.start < b.start; });
  ZipLayout layout;
  layout.extent_ends.resize(extents_.size());
  for (std::size_t i = 0; i < extents_.size(); ++i) {
    // The last entry in file order is bounded by the directory's own offset.
    std::uint64_t next = i + 1 < extents_.size() ? extents_[i + 1].start : directory_offset;
    if (extents_[i].least_end > next) return fail("entries overlap");
    layout.extent_ends[extents_[i].index] = next;
  }
  layout.unpacked_bytes = unpacked_bytes_;
  extents_.clear();
  return layout;
}

}  // namespace plenovar::platform
