#include "platform/net/url_path.h"

#include <array>
#include <vector>

#include "platform/text/ascii_case.h"

namespace plenovar::platform {

namespace {

// The standard's percent-encode sets over ASCII; every byte above U+007E is
// escaped in each of them.
using EncodeSet = std::array<bool, 128>;

constexpr EncodeSet encode_set(std::string_view extra) {
  EncodeSet set{};
  for (unsigned c = 0; c < 0x20; ++c) set[c] = true;
  set[0x7F] = true;
  for (char c : extra) set[static_cast<unsigned char>(c)] = true;
  return set;
}

constexpr EncodeSet kC0Controls = encode_set("");
constexpr EncodeSet kFragment = encode_set(" \"<>`");
constexpr EncodeSet kQuery = encode_set(" \"#<>");
constexpr EncodeSet kSpecialQuery = encode_set(" \"#<>'");
constexpr EncodeSet kPath = encode_set(" \"#<>?^`{}");

void append_encoded(std::string& out, char c, const EncodeSet& set) {
  auto byte = static_cast<unsigned char>(c);
  if (byte < set.size() && !set[byte]) {
    out += c;
    return;
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '%';
  out += kHex[byte >> 4];
  out += kHex[byte & 0xF];
}

bool is_single_dot(std::string_view segment) {
  return segment == "." || equals_ignoring_ascii_case(segment, "%2e");
}

bool is_double_dot(std::string_view segment) {
  return segment == ".." || equals_ignoring_ascii_case(segment, ".%2e") ||
         equals_ignoring_ascii_case(segment, "%2e.") || equals_ignoring_ascii_case(segment, "%2e%2e");
}

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// "C:" or "C|"; normalised, only "C:".
bool is_drive_letter(std::string_view segment) {
  return segment.size() == 2 && is_alpha(segment[0]) && (segment[1] == ':' || segment[1] == '|');
}

class PathReader {
 public:
  PathReader(std::string_view text, TailScheme scheme) : text_(text), scheme_(scheme) {}

  // From the path state to the first "?" or "#" (or the end); returns the
  // position of that character.
  std::size_t read(std::size_t at) {
    std::string buffer;
    for (;; ++at) {
      bool end = at == text_.size() || text_[at] == '?' || text_[at] == '#';
      bool slash = !end && (text_[at] == '/' || (scheme_.special && text_[at] == '\\'));
      if (!end && !slash) {
        append_encoded(buffer, text_[at], kPath);
        continue;
      }
      end_segment(buffer, slash);
      buffer.clear();
      if (end) return at;
    }
  }

  std::string serialised() const {
    std::string out;
    for (const auto& segment : segments_) out += "/" + segment;
    return out;
  }

 private:
  void end_segment(std::string& buffer, bool slash) {
    if (is_double_dot(buffer)) {
      shorten();
      if (!slash) segments_.emplace_back();
    } else if (is_single_dot(buffer)) {
      if (!slash) segments_.emplace_back();
    } else {
      // A file URL's first segment "C|" is the drive "C:".
      if (scheme_.file && segments_.empty() && is_drive_letter(buffer)) buffer[1] = ':';
      segments_.push_back(buffer);
    }
  }

  void shorten() {
    // A file URL never climbs above its drive.
    if (scheme_.file && segments_.size() == 1 && is_drive_letter(segments_[0]) &&
        segments_[0][1] == ':')
      return;
    if (!segments_.empty()) segments_.pop_back();
  }

  std::string_view text_;
  TailScheme scheme_;
  std::vector<std::string> segments_;
};

}  // namespace

UrlTail parse_url_tail(std::string_view text, TailStart start, TailScheme scheme) {
  UrlTail tail;
  std::size_t at = 0;
  auto here = [&](char c) { return at < text.size() && text[at] == c; };

  if (start == TailStart::OpaquePath) {
    for (; at < text.size() && text[at] != '?' && text[at] != '#'; ++at)
      append_encoded(tail.path, text[at], kC0Controls);
  } else {
    // A special URL always has a path; another one after its host only
    // when something other than a query or fragment follows.
    bool has_path = scheme.special || start == TailStart::RootedPath ||
                    (at < text.size() && !here('?') && !here('#'));
    if (has_path) {
      if (here('/') || (scheme.special && here('\\'))) ++at;
      PathReader path(text, scheme);
      at = path.read(at);
      tail.path = path.serialised();
    }
  }
  if (here('?')) {
    auto end = text.find('#', ++at);
    tail.query.emplace();
    const auto& set = scheme.special ? kSpecialQuery : kQuery;
    for (; at < std::min(end, text.size()); ++at) append_encoded(*tail.query, text[at], set);
  }
  if (here('#')) {
    tail.fragment.emplace();
    for (++at; at < text.size(); ++at) append_encoded(*tail.fragment, text[at], kFragment);
  }
  return tail;
}

}  // namespace plenovar::platform
