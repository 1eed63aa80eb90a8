// Shared by the engine benchmarks: a page store of a few files given here.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>

#include "shell/page_source.h"

namespace plenovar::bench {

class PageFiles : public shell::PageSource {
 public:
  // Paths as in the page's address: "/bench.html".
  explicit PageFiles(std::map<std::string, std::string, std::less<>> files) : files_(std::move(files)) {}
  std::optional<std::span<const std::uint8_t>> get(std::string_view path) const override {
    auto found = files_.find(path);
    if (found == files_.end()) return std::nullopt;
    return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(found->second.data()),
                                         found->second.size());
  }
  std::vector<std::string> paths() const override {
    std::vector<std::string> out;
    for (const auto& [path, _] : files_) out.push_back(path);
    return out;
  }
  std::vector<std::string> script_hashes(std::string_view) const override { return {}; }

 private:
  std::map<std::string, std::string, std::less<>> files_;
};

}  // namespace plenovar::bench
