// The start of the range that a 206 answer says it carries.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace plenovar::runtime {

// The first byte position of a "Content-Range" value ("bytes N-..."), or
// nothing when the value is absent or not of that form. The end and the
// total are not read.
std::optional<std::uint64_t> parse_content_range(std::optional<std::string_view> value);

// A header value as text: nothing when the header is missing or holds a
// byte other than tab and space to tilde.
std::optional<std::string_view> header_text(const std::string* value);

}  // namespace plenovar::runtime
