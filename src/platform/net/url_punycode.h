// Punycode labels ("xn--…") of an http(s) host. The standard checks each
// one with its IDNA step, whose verdict hangs on Unicode tables that engines
// carry in different versions. This reader takes a label only where no
// version can differ: well-formed punycode, written as the standard writes
// it, that decodes to letters of a few scripts whose every code point is
// valid, already in normal form, written left to right and no joiner.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace plenovar::platform {

// The code points of a punycode label's part after "xn--" (RFC 3492), or
// nothing when it does not decode.
std::optional<std::u32string> decode_punycode(std::string_view encoded);

// Whether a label that starts with "xn--" is one the reader takes.
bool is_checked_punycode_label(std::string_view label);

}  // namespace plenovar::platform
