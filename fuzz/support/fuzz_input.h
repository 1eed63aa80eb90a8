// What every fuzz target shares: the input as text, splitting it into
// parts, and property checks whose failure libFuzzer keeps as a crash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <utility>

namespace plenovar::fuzz {

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The text before the first NUL byte and the text after it (empty when
// there is none).
inline std::pair<std::string_view, std::string_view> split_at_nul(std::string_view text) {
  auto nul = text.find('\0');
  if (nul == std::string_view::npos) return {text, {}};
  return {text.substr(0, nul), text.substr(nul + 1)};
}

// Whether a relative path joined to a folder stays inside it.
inline bool stays_in_folder(const std::filesystem::path& relative) {
  const std::filesystem::path folder = "/unpack/runtime.new";
  auto inside = (folder / relative).lexically_normal().lexically_relative(folder);
  return !inside.empty() && *inside.begin() != "..";
}

// Ends the run when a property of the parser does not hold.
inline void require(bool holds, const char* property) {
  if (holds) return;
  std::fprintf(stderr, "property broken: %s\n", property);
  std::abort();
}

}  // namespace plenovar::fuzz
