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
  ZipEntry entry;                 // its name in the batch's texts (see entry_of)
  std::uint32_t name_offset = 0;  // of the stored name in the batch's texts
  std::uint32_t name_length = 0;
  std::uint32_t path_length = 0;  // the safe relative path follows the name
  bool folder = false;
};

struct UnpackBatch {
  std::vector<UnpackItem> items;
  std::string texts;              // each item's stored name, then its path
  std::uint64_t data_bytes = 0;   // compressed, for sizing batches

  void add(std::uint64_t index, const ZipEntry& entry, std::string_view path, bool folder) {
    UnpackItem item{index, entry, static_cast<std::uint32_t>(texts.size()),
                    static_cast<std::uint32_t>(entry.name.size()), static_cast<std::uint32_t>(path.size()), folder};
    item.entry.name = {};  // it points into the directory walk's block
    texts.append(entry.name);
    texts.append(path);
    data_bytes += entry.compressed_size;
    items.push_back(item);
  }
  // The entry with its name, which the local header must repeat.
  ZipEntry entry_of(const UnpackItem& item) const {
    ZipEntry entry = item.entry;
    entry.name = std::string_view(texts).substr(item.name_offset, item.name_length);
    return entry;
  }
  std::string_view path(const UnpackItem& item) const {
    return std::string_view(texts).substr(item.name_offset + item.name_length, item.path_length);
  }
};

}  // namespace plenovar::platform
