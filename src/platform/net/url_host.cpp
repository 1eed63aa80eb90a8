#include "platform/net/url_host.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/net/url_punycode.h"

namespace plenovar::platform {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_lower_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f'); }
bool is_hex(char c) { return is_lower_hex(c) || (c >= 'A' && c <= 'F'); }
bool is_lower_alnum(char c) { return is_digit(c) || (c >= 'a' && c <= 'z'); }

int hex_value(char c) { return is_digit(c) ? c - '0' : c - 'a' + 10; }

std::vector<std::string_view> split_on_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    auto dot = text.find('.', start);
    parts.push_back(text.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

// The standard reads a host whose last label is a number as an IPv4
// address ("0x7f.1" is 127.0.0.1), whatever comes before it.
bool ends_in_a_number(std::string_view host) {
  auto parts = split_on_dots(host);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  if (!last.empty() && std::all_of(last.begin(), last.end(), is_digit)) return true;
  if (last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X'))
    return std::all_of(last.begin() + 2, last.end(), is_hex);
  return false;
}

// Four decimal numbers up to 255 without leading zeros: the only form the
// standard writes an IPv4 address in.
bool is_serialised_ipv4(std::string_view host) {
  auto parts = split_on_dots(host);
  if (parts.size() != 4) return false;
  return std::all_of(parts.begin(), parts.end(), [](std::string_view part) {
    if (part.empty() || part.size() > 3 || !std::all_of(part.begin(), part.end(), is_digit))
      return false;
    if (part.size() > 1 && part[0] == '0') return false;
    return std::stoi(std::string(part)) <= 255;
  });
}

using Ipv6 = std::array<std::uint16_t, 8>;

// The standard's IPv6 parser, without the dotted IPv4 tail (that is never
// the serialised form) and reading lower-case hex only (the only case the
// standard writes).
std::optional<Ipv6> parse_ipv6(std::string_view text) {
  Ipv6 address{};
  std::size_t piece = 0;
  std::optional<std::size_t> compress;
  std::size_t at = 0;
  auto here = [&] { return at < text.size() ? text[at] : '\0'; };
  if (here() == ':') {
    if (!text.substr(at).starts_with("::")) return std::nullopt;
    at += 2;
    compress = ++piece;
  }
  while (at < text.size()) {
    if (piece == 8) return std::nullopt;
    if (here() == ':') {
      if (compress) return std::nullopt;
      ++at;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    while (length < 4 && at < text.size() && is_lower_hex(here())) {
      value = value * 16 + static_cast<unsigned>(hex_value(here()));
      ++at;
      ++length;
    }
    if (here() == ':') {
      ++at;
      if (at == text.size()) return std::nullopt;
    } else if (at < text.size()) {
      return std::nullopt;
    }
    address[piece++] = static_cast<std::uint16_t>(value);
  }
  if (compress) {
    std::size_t swaps = piece - *compress;
    for (piece = 7; piece != 0 && swaps > 0; --piece, --swaps)
      std::swap(address[piece], address[*compress + swaps - 1]);
  } else if (piece != 8) {
    return std::nullopt;
  }
  return address;
}

// The standard's IPv6 serialiser: lower-case hex without leading zeros,
// the first longest run of two or more zero pieces written as "::".
std::string serialise_ipv6(const Ipv6& address) {
  std::optional<std::size_t> compress;
  std::size_t longest = 1;
  for (std::size_t i = 0; i < 8;) {
    std::size_t run = 0;
    while (i + run < 8 && address[i + run] == 0) ++run;
    if (run > longest) {
      longest = run;
      compress = i;
    }
    i += run ? run : 1;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < 8; ++i) {
    if (compress && i == *compress) {
      out += i == 0 ? "::" : ":";
      i += longest - 1;
      continue;
    }
    std::string piece;
    for (unsigned value = address[i]; value != 0 || piece.empty(); value /= 16)
      piece.insert(piece.begin(), kHex[value % 16]);
    out += piece;
    if (i != 7) out += ':';
  }
  return out;
}

bool is_serialised_ipv6_literal(std::string_view host) {
  if (host.size() < 2 || host.front() != '[' || host.back() != ']') return false;
  std::string_view inside = host.substr(1, host.size() - 2);
  auto address = parse_ipv6(inside);
  return address && serialise_ipv6(*address) == inside;
}

}  // namespace

bool is_serialised_special_host(std::string_view host) {
  if (host.starts_with('[')) return is_serialised_ipv6_literal(host);
  if (host.empty()) return false;
  bool domain_chars = std::all_of(host.begin(), host.end(), [](char c) {
    return is_lower_alnum(c) || c == '.' || c == '-' || c == '_';
  });
  if (!domain_chars) return false;
  for (auto label : split_on_dots(host))
    if (label.starts_with("xn--") && !is_checked_punycode_label(label)) return false;
  if (ends_in_a_number(host)) return is_serialised_ipv4(host);
  return true;
}

bool is_serialised_opaque_host(std::string_view host) {
  if (host.starts_with('[')) return is_serialised_ipv6_literal(host);
  // Printable ASCII but the code points the standard forbids in a host; it
  // escapes every other character, and takes "%" as it stands.
  constexpr std::string_view kForbidden = "#/:<>?@[\\]^|";
  return !host.empty() && std::all_of(host.begin(), host.end(), [&](char c) {
    return c > 0x20 && c < 0x7F && kForbidden.find(c) == std::string_view::npos;
  });
}

}  // namespace plenovar::platform
