/*
 * Serves the compiled-in ui/ files and their script hashes to the shell through PageSource. It
 * holds only spans over tables, so the tables passed in must outlive the store.
 */
#include "app/page_assets.h"

namespace plenovar {

PageAssets::PageAssets()
    : PageAssets(page_store_data::files(), page_store_data::global_script_hashes(),
                 page_store_data::page_script_hashes()) {}

PageAssets::PageAssets(std::span<const page_store_data::File> files,
                       std::span<const std::string_view> global_hashes,
                       std::span<const page_store_data::PageHashes> page_hashes)
    : files_(files), global_hashes_(global_hashes), page_hashes_(page_hashes) {}

std::optional<std::span<const std::uint8_t>> PageAssets::get(std::string_view path) const {
  // A linear scan with an exact, case-sensitive match; the first entry with that path wins.
  for (const auto& file : files_)
    if (file.path == path) return file.bytes;
  return std::nullopt;
}

std::vector<std::string> PageAssets::paths() const {
  std::vector<std::string> out;
  out.reserve(files_.size());
  for (const auto& file : files_) out.emplace_back(file.path);
  return out;
}

std::vector<std::string> PageAssets::script_hashes(std::string_view html_path) const {
  // Global hashes come first. Every page entry with a matching path appends its own, so a
  // duplicated entry adds its hashes twice.
  std::vector<std::string> out(global_hashes_.begin(), global_hashes_.end());
  for (const auto& page : page_hashes_)
    if (page.html_path == html_path) out.insert(out.end(), page.hashes.begin(), page.hashes.end());
  return out;
}

}  // namespace plenovar
