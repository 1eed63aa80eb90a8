// The compiled-in contents of the page store, generated from ui/ by
// cmake/page_store_generate.cmake.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace plenovar::page_store_data {

struct File {
  std::string_view path;  // "/index.html"
  std::span<const std::uint8_t> bytes;
};

struct PageHashes {
  std::string_view html_path;
  std::span<const std::string_view> hashes;
};

// Sorted by path.
std::span<const File> files();
// "'sha256-…'" of each script the shell injects into every page.
std::span<const std::string_view> global_script_hashes();
// One entry per HTML page: the hash sources of that page alone.
std::span<const PageHashes> page_script_hashes();

}  // namespace plenovar::page_store_data
