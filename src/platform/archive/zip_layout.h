// Where each entry of an archive may lie. Every entry's local header, data
// and descriptor must end before the next entry's header (in file order) or
// the directory begins: entries that share bytes let a small archive stand
// for any amount of data, and let two readers see different files.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/archive/zip_central_directory.h"
#include "platform/result.h"

namespace plenovar::platform {

struct ZipLayout {
  // By directory index: where the entry must end (ZipEntry::extent_end).
  std::vector<std::uint64_t> extent_ends;
  // The sum of the entries' uncompressed sizes, which the reader holds every
  // entry to: what unpacking the whole archive writes at most.
  std::uint64_t unpacked_bytes = 0;
};

// Collects the entries of one walk of the directory, in its order.
class ZipLayoutBuilder {
 public:
  void add(const ZipEntry& entry);

  // Fails when an entry begins inside another (its header and data take at
  // least a fixed header, its name and its compressed size), or reaches
  // into the directory at `directory_offset`.
  Result<ZipLayout> finish(std::uint64_t directory_offset);

 private:
  struct Extent {
    std::uint64_t start;
    std::uint64_t least_end;  // UINT64_MAX when it cannot be reached
    std::uint64_t index;
  };
  std::vector<Extent> extents_;
  std::uint64_t unpacked_bytes_ = 0;
};

}  // namespace plenovar::platform
