#include "platform/net/url_punycode.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <utility>

namespace plenovar::platform {

namespace {

// RFC 3492's parameters for IDNA.
constexpr std::uint32_t kBase = 36;
constexpr std::uint32_t kTMin = 1;
constexpr std::uint32_t kTMax = 26;
constexpr std::uint32_t kSkew = 38;
constexpr std::uint32_t kDamp = 700;
constexpr std::uint32_t kInitialBias = 72;
constexpr std::uint32_t kInitialN = 0x80;
constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();

std::uint32_t adapt(std::uint32_t delta, std::uint32_t points, bool first) {
  delta = first ? delta / kDamp : delta / 2;
  delta += delta / points;
  std::uint32_t k = 0;
  for (; delta > ((kBase - kTMin) * kTMax) / 2; k += kBase) delta /= kBase - kTMin;
  return k + (kBase - kTMin + 1) * delta / (delta + kSkew);
}

std::uint32_t threshold(std::uint32_t k, std::uint32_t bias) {
  if (k <= bias) return kTMin;
  if (k >= bias + kTMax) return kTMax;
  return k - bias;
}

// Lower-case letters and digits only: the form the standard writes.
std::optional<std::uint32_t> digit_value(char c) {
  if (c >= 'a' && c <= 'z') return static_cast<std::uint32_t>(c - 'a');
  if (c >= '0' && c <= '9') return static_cast<std::uint32_t>(c - '0' + 26);
  return std::nullopt;
}

char digit_char(std::uint32_t digit) {
  return static_cast<char>(digit < 26 ? 'a' + digit : '0' + (digit - 26));
}

std::string encode_punycode(const std::u32string& points) {
  std::string out;
  for (char32_t c : points)
    if (c < 0x80) out += static_cast<char>(c);
  const auto basic = static_cast<std::uint32_t>(out.size());
  if (basic > 0) out += '-';
  std::uint32_t n = kInitialN, delta = 0, bias = kInitialBias, handled = basic;
  while (handled < points.size()) {
    std::uint32_t next = kMax;
    for (char32_t c : points)
      if (c >= n && c < next) next = c;
    delta += (next - n) * (handled + 1);
    n = next;
    for (char32_t c : points) {
      if (c < n) ++delta;
      if (c != n) continue;
      std::uint32_t q = delta;
      for (std::uint32_t k = kBase;; k += kBase) {
        std::uint32_t t = threshold(k, bias);
        if (q < t) break;
        out += digit_char(t + (q - t) % (kBase - t));
        q = (q - t) / (kBase - t);
      }
      out += digit_char(q);
      bias = adapt(delta, handled + 1, handled == basic);
      delta = 0;
      ++handled;
    }
    ++delta;
    ++n;
  }
  return out;
}

// Code points that every version of the IDNA tables calls valid, that are
// their own normal form and that never join or reorder with a neighbour:
// lower-case Latin-1 letters but the deviation "ß", basic Cyrillic lower
// case, kana without the combining sound marks, the original block of CJK
// ideographs and precomposed Hangul syllables.
constexpr std::array<std::pair<char32_t, char32_t>, 9> kCheckedRanges{{
    {0x00E0, 0x00F6},
    {0x00F8, 0x00FF},
    {0x0430, 0x045F},
    {0x3041, 0x3096},
    {0x309D, 0x309E},
    {0x30A1, 0x30FA},
    {0x30FC, 0x30FE},
    {0x4E00, 0x9FA5},
    {0xAC00, 0xD7A3},
}};

bool is_checked_letter(char32_t c) {
  if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-') return true;
  return std::any_of(kCheckedRanges.begin(), kCheckedRanges.end(),
                     [c](const auto& range) { return c >= range.first && c <= range.second; });
}

}  // namespace

std::optional<std::u32string> decode_punycode(std::string_view encoded) {
  std::u32string out;
  auto delimiter = encoded.rfind('-');
  std::size_t at = 0;
  if (delimiter != std::string_view::npos && delimiter > 0) {
    for (char c : encoded.substr(0, delimiter)) {
      if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
      out += static_cast<char32_t>(c);
    }
    at = delimiter + 1;
  }
  std::uint32_t n = kInitialN, i = 0, bias = kInitialBias;
  while (at < encoded.size()) {
    const std::uint32_t old_i = i;
    std::uint32_t w = 1;
    for (std::uint32_t k = kBase;; k += kBase) {
      if (at == encoded.size()) return std::nullopt;
      auto digit = digit_value(encoded[at++]);
      if (!digit || *digit > (kMax - i) / w) return std::nullopt;
      i += *digit * w;
      std::uint32_t t = threshold(k, bias);
      if (*digit < t) break;
      if (w > kMax / (kBase - t)) return std::nullopt;
      w *= kBase - t;
    }
    const auto length = static_cast<std::uint32_t>(out.size()) + 1;
    bias = adapt(i - old_i, length, old_i == 0);
    if (i / length > kMax - n) return std::nullopt;
    n += i / length;
    i %= length;
    if (n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF)) return std::nullopt;
    out.insert(out.begin() + i, static_cast<char32_t>(n));
    ++i;
  }
  return out;
}

bool is_checked_punycode_label(std::string_view label) {
  if (!label.starts_with("xn--")) return false;
  std::string_view encoded = label.substr(4);
  auto points = decode_punycode(encoded);
  if (!points || points->empty()) return false;
  // A label that decodes to ASCII alone is an error in the standard's
  // current tables and was not in older ones.
  if (std::all_of(points->begin(), points->end(), [](char32_t c) { return c < 0x80; }))
    return false;
  if (!std::all_of(points->begin(), points->end(), is_checked_letter)) return false;
  // The standard writes a label back from its code points: only the one
  // encoding of them is its serialised form.
  return encode_punycode(*points) == encoded;
}

}  // namespace plenovar::platform
