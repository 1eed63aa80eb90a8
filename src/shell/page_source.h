// The embedded pages that the shell serves under the app-page origin.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace plenovar::shell {

class PageSource {
 public:
  virtual ~PageSource() = default;
  // The bytes of a file by its exact path: the file name with a leading "/"
  // ("/index.html", "/app.js"), as in the page's address.
  virtual std::optional<std::span<const std::uint8_t>> get(std::string_view path) const = 0;
  virtual std::vector<std::string> paths() const = 0;
  // Content-security-policy hash sources ("'sha256-…'") to add to
  // script-src when serving the HTML page at this path.
  virtual std::vector<std::string> script_hashes(std::string_view html_path) const = 0;
};

}  // namespace plenovar::shell
