/*
 * Reads JSON text into an nlohmann value through its SAX interface, with a builder that forwards
 * each event to nlohmann's DOM builder. Size, a byte-order mark and NUL characters are checked
 * before parsing; depth is checked as containers open. Every value directly under a top-level key
 * is shown to a callback as it is read, even if parsing fails later. Failures become a JsonRefusal
 * with a short reason.
 */
#include "platform/text/json.h"

#include <utility>

namespace plenovar::platform {

namespace {

using Json = nlohmann::json;
using DomBuilder = nlohmann::detail::json_sax_dom_parser<Json>;

// The ellipsis is added after the cut, so a reason can exceed this by its bytes.
constexpr std::size_t kMaxReasonBytes = 200;

// Builds the value as nlohmann's own reader does, but refuses to open a
// level beyond the limit, and shows each top-level member to `seen` as it
// goes by.
class BoundedBuilder {
 public:
  // With exceptions off, the DOM builder reports a syntax error by returning false.
  BoundedBuilder(Json& root, std::size_t max_depth, const JsonTopMemberSeen& seen)
      : dom_(root, /*allow_exceptions=*/false), max_depth_(max_depth), seen_(seen) {}

  // Each scalar goes through member first, so a value right under a top-level key reaches seen.
  bool null() { return member(nullptr) && dom_.null(); }
  bool boolean(bool value) { return member(value) && dom_.boolean(value); }
  bool number_integer(Json::number_integer_t value) {
    return member(value) && dom_.number_integer(value);
  }
  bool number_unsigned(Json::number_unsigned_t value) {
    return member(value) && dom_.number_unsigned(value);
  }
  bool number_float(Json::number_float_t value, const Json::string_t& text) {
    return member(value) && dom_.number_float(value, text);
  }
  bool string(Json::string_t& value) { return member(value) && dom_.string(value); }
  bool binary(Json::binary_t& value) { return dom_.binary(value); }
  // Depth is checked before the container opens; returning false ends the parse.
  bool start_object(std::size_t size) { return open_level() && dom_.start_object(size); }
  bool start_array(std::size_t size) { return open_level() && dom_.start_array(size); }
  bool end_object() {
    --depth_;
    return dom_.end_object();
  }
  bool end_array() {
    --depth_;
    return dom_.end_array();
  }
  bool key(Json::string_t& name) {
    // Only keys at depth one are recorded. In {"a":{"b":1},"c":2}, seen gets "a" as null and "c"
    // as 2; "b" is at depth two and is skipped.
    if (depth_ == 1 && seen_) top_key_ = name;
    return dom_.key(name);
  }
  bool parse_error(std::size_t position, const std::string& token,
                   const nlohmann::detail::exception& error) {
    // Kept for the not_json reason after sax_parse returns false.
    error_ = error.what();
    return dom_.parse_error(position, token, error);
  }

  bool too_deep() const { return too_deep_; }
  const std::string& error() const { return error_; }

 private:
  bool member(const Json& value) {
    // The key is cleared as it is shown, so each top-level key reaches seen once.
    if (top_key_) seen_(*std::exchange(top_key_, std::nullopt), value);
    return true;
  }
  bool open_level() {
    member(nullptr);  // a container is shown as null
    // The outermost container is level one; with a limit of 2, "[[" passes and a third "[" is
    // refused.
    if (++depth_ > max_depth_) {
      too_deep_ = true;
      return false;
    }
    return true;
  }

  DomBuilder dom_;
  std::size_t max_depth_;
  const JsonTopMemberSeen& seen_;
  std::size_t depth_ = 0;
  std::optional<std::string> top_key_;
  bool too_deep_ = false;
  std::string error_;
};

// nlohmann's message without its exception tag and without the text it last
// read, cut to a plain length.
std::string short_reason(std::string message) {
  if (message.starts_with('[')) {
    auto tag_end = message.find("] ");
    if (tag_end != std::string::npos) message.erase(0, tag_end + 2);
  }
  auto last_read = message.find("; last read:");
  if (last_read != std::string::npos) message.resize(last_read);
  if (message.size() > kMaxReasonBytes) {
    std::size_t cut = kMaxReasonBytes;
    while (cut > 0 && (static_cast<unsigned char>(message[cut]) & 0xC0) == 0x80) --cut;
    message.resize(cut);
    message += "…";
  }
  return message;
}

std::unexpected<JsonReadError> refuse(JsonRefusal refusal, std::string reason) {
  return std::unexpected(JsonReadError{refusal, std::move(reason)});
}

std::unexpected<JsonReadError> not_json(const std::string& reason) {
  return refuse(JsonRefusal::not_json, "it is not valid JSON (" + short_reason(reason) + ")");
}

}  // namespace

std::expected<Json, JsonReadError> read_json(std::string_view text, const JsonLimits& limits,
                                             const JsonTopMemberSeen& seen) {
  // Checked first, so no oversized text is parsed.
  if (text.size() > limits.max_bytes)
    return refuse(JsonRefusal::too_large,
                  "it is larger than " + std::to_string(limits.max_bytes) + " bytes");
  // The UTF-8 byte-order mark.
  if (text.starts_with("\xEF\xBB\xBF"))
    return refuse(JsonRefusal::not_json, "it begins with a byte-order mark");
  auto nul = text.find('\0');
  if (nul != std::string_view::npos) {
    // Read up to it all the same, so that `seen` meets what comes before.
    (void)read_json(text.substr(0, nul), limits, seen);
    return refuse(JsonRefusal::not_json, "it holds a NUL character");
  }

  Json value;
  BoundedBuilder builder(value, limits.max_depth, seen);
  bool read = false;
  try {
    read = Json::sax_parse(text.begin(), text.end(), &builder);
  } catch (const Json::exception& error) {
    return not_json(error.what());
  }
  // Checked before the parse result, since refusing depth also makes sax_parse return false.
  if (builder.too_deep())
    return refuse(JsonRefusal::too_deep,
                  "it is nested deeper than " + std::to_string(limits.max_depth) + " levels");
  if (!read) return not_json(builder.error());
  return value;
}

// The refusal's reason is dropped; only whether a value was read remains.
std::optional<Json> parse_json(std::string_view text, const JsonLimits& limits) {
  auto value = read_json(text, limits);
  if (!value) return std::nullopt;
  return *std::move(value);
}

// The text's own size fills the first field of JsonLimits; other limits keep their defaults.
std::optional<Json> parse_json(std::string_view text) { return parse_json(text, {text.size()}); }

}  // namespace plenovar::platform
