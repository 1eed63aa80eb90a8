// Shared by the benchmarks: a one-file page store.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>

#include "shell/page_source.h"

namespace plenovar::bench {

class OnePageStore : public shell::PageSource {
 public:
  OnePageStore(std::string path, std::string bytes) : path_(std::move(path)), bytes_(std::move(bytes)) {}
  std::optional<std::span<const std::uint8_t>> get(std::string_view path) const override {
    if (path != path_) return std::nullopt;
    return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes_.data()),
                                         bytes_.size());
  }
  std::vector<std::string> paths() const override { return {path_}; }
  std::vector<std::string> script_hashes(std::string_view) const override { return {}; }

 private:
  std::string path_;
  std::string bytes_;
};

}  // namespace plenovar::bench
