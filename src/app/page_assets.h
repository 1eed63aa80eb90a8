// The page store: every file of ui/ as compiled into the executable, and the
// script hash sources that the shell adds to each local page's policy.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/page_store_data.h"
#include "shell/page_source.h"

namespace plenovar {

class PageAssets final : public shell::PageSource {
 public:
  // The compiled-in store.
  PageAssets();
  // A store over other tables (tests).
  PageAssets(std::span<const page_store_data::File> files,
             std::span<const std::string_view> global_hashes,
             std::span<const page_store_data::PageHashes> page_hashes);

  // Paths are the file names of ui/ with a leading "/" ("/index.html"),
  // which the shell serves at plenovar://localhost<path>; lookup is by that
  // exact text.
  std::optional<std::span<const std::uint8_t>> get(std::string_view path) const override;
  std::vector<std::string> paths() const override;
  // The global hash sources, then the page's own (none for a path that is
  // not one of the HTML pages).
  std::vector<std::string> script_hashes(std::string_view html_path) const override;

 private:
  std::span<const page_store_data::File> files_;
  std::span<const std::string_view> global_hashes_;
  std::span<const page_store_data::PageHashes> page_hashes_;
};

}  // namespace plenovar
