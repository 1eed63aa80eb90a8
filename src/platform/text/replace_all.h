// Replacing every occurrence of a text, as templates and endpoints fill in
// their placeholders.
#pragma once

#include <string>
#include <string_view>

namespace plenovar::platform {

// Replaces each occurrence of `from`, left to right; what a replacement put
// in is never searched again. An empty `from` changes nothing.
inline void replace_all(std::string& text, std::string_view from, std::string_view to) {
  if (from.empty()) return;
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

}  // namespace plenovar::platform
