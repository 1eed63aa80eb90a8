// A run of consecutive archive entries handed to one unpacking thread: the
// directory walk checks each entry and fixes its target path, the thread
// creates the folders and files. Consecutive entries usually lie next to
// each other in the archive, so one thread reads their data in one block.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/archive/zip_central_directory.h"

namespace plenovar::platform {

struct UnpackItem {
  std::uint64_t index = 0;        // in directory order
  ZipEntry entry;       // without its name (see path)
  std::uint32_t path_offset = 0;  // of the safe relative path in the batch's paths
  std::uint32_t path_length = 0;
  bool folder = false;
};

struct UnpackBatch {
  std::vector<UnpackItem> items;
  std::string paths;
  std::uint64_t data_bytes = 0;  // compressed, for sizing batches

  void add(std::uint64_t index, const ZipEntry& entry, std::string_view path, bool folder) {
    UnpackItem item{index, entry, static_cast<std::uint32_t>(paths.size()),
                    static_cast<std::uint32_t>(path.size()), folder};
    item.entry.name = {};
    paths.append(path);
    data_bytes += entry.compressed_size;
    items.push_back(item);
  }
  std::string_view path(const UnpackItem& item) const {
    return std::string_view(paths).substr(item.path_offset, item.path_length);
  }
};

}  // namespace plenovar::platform
