#include "shell/page_call.h"

#include <algorithm>

namespace plenovar::shell {

namespace {

using Json = nlohmann::json;
using DomBuilder = nlohmann::detail::json_sax_dom_parser<Json>;

// How far into an oversized or broken text the id and command are looked
// for: the invoke entry writes them first.
constexpr std::size_t kEnvelopeBytes = 4096;
constexpr std::size_t kMaxReasonBytes = 200;

// Builds the value as nlohmann's own reader does, refuses to open a level
// beyond the limit, and notes the top-level "id" and "command" as they go
// by, so that a call that breaks off later can still be answered.
class RequestReader {
 public:
  explicit RequestReader(Json& root) : dom_(root, /*allow_exceptions=*/false) {}

  bool null() { return top_value(nullptr) && dom_.null(); }
  bool boolean(bool value) { return top_value(value) && dom_.boolean(value); }
  bool number_integer(Json::number_integer_t value) {
    return top_value(value) && dom_.number_integer(value);
  }
  bool number_unsigned(Json::number_unsigned_t value) {
    return top_value(value) && dom_.number_unsigned(value);
  }
  bool number_float(Json::number_float_t value, const Json::string_t& text) {
    return top_value(value) && dom_.number_float(value, text);
  }
  bool string(Json::string_t& value) { return top_value(value) && dom_.string(value); }
  bool binary(Json::binary_t& value) { return dom_.binary(value); }
  bool start_object(std::size_t size) { return open_level() && dom_.start_object(size); }
  bool start_array(std::size_t size) { return open_level() && dom_.start_array(size); }
  bool end_object() { return close_level() && dom_.end_object(); }
  bool end_array() { return close_level() && dom_.end_array(); }
  bool key(Json::string_t& name) {
    if (depth_ == 1) top_key_ = name;
    return dom_.key(name);
  }
  bool parse_error(std::size_t position, const std::string& token,
                   const nlohmann::detail::exception& error) {
    error_ = error.what();
    return dom_.parse_error(position, token, error);
  }

  bool too_deep() const { return too_deep_; }
  const std::string& error() const { return error_; }
  const Json& id() const { return id_; }
  const std::optional<std::string>& command() const { return command_; }

 private:
  bool top_value(const Json& value) {
    if (depth_ == 1 && top_key_) {
      if (*top_key_ == "id") id_ = value;
      if (*top_key_ == "command") command_ = value.is_string() ? std::optional(value.get<std::string>()) : std::nullopt;
      top_key_.reset();
    }
    return true;
  }
  bool open_level() {
    if (depth_ == 1 && top_key_) top_value(nullptr);  // a container is no id and no command
    if (++depth_ > kMaxPageCallDepth) {
      too_deep_ = true;
      return false;
    }
    return true;
  }
  bool close_level() {
    --depth_;
    return true;
  }

  DomBuilder dom_;
  std::size_t depth_ = 0;
  std::optional<std::string> top_key_;
  Json id_;
  std::optional<std::string> command_;
  bool too_deep_ = false;
  std::string error_;
};

// nlohmann's message without its exception tag and without the text it last
// read (which is the page's own and may be long), cut to a plain length.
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

PageCallError unreadable(Json id, std::optional<std::string> command, const std::string& reason) {
  std::string message = command ? "command " + *command + " cannot be read: " + reason
                                : "a page call cannot be read: " + reason;
  return {std::move(id), std::move(command), std::move(message)};
}

// The id and command at the head of a text that is not read as a whole.
PageCallError unreadable_head(std::string_view head, const std::string& reason) {
  Json ignored;
  RequestReader reader(ignored);
  head = head.substr(0, kEnvelopeBytes);
  (void)Json::sax_parse(head.begin(), head.end(), &reader);
  return unreadable(reader.id(), reader.command(), reason);
}

}  // namespace

std::expected<PageCall, PageCallError> parse_page_call(std::string_view bytes) {
  if (bytes.size() > kMaxPageCallBytes)
    return std::unexpected(unreadable_head(
        bytes, "it is larger than " + std::to_string(kMaxPageCallBytes) + " bytes"));
  // The JSON reader would take a NUL outside a string for the end of the
  // text and drop the rest unseen; no JSON text holds one.
  if (auto nul = bytes.find('\0'); nul != std::string_view::npos)
    return std::unexpected(unreadable_head(bytes.substr(0, nul), "it holds a NUL character"));

  Json request;
  RequestReader reader(request);
  bool read = false;
  try {
    read = Json::sax_parse(bytes.begin(), bytes.end(), &reader);
  } catch (const Json::exception& error) {
    return std::unexpected(unreadable(reader.id(), reader.command(), short_reason(error.what())));
  }
  if (reader.too_deep())
    return std::unexpected(unreadable(
        reader.id(), reader.command(),
        "it is nested deeper than " + std::to_string(kMaxPageCallDepth) + " levels"));
  if (!read)
    return std::unexpected(unreadable(reader.id(), reader.command(),
                                      "it is not valid JSON (" + short_reason(reader.error()) + ")"));

  auto command = request.is_object() ? request.find("command") : request.end();
  if (!request.is_object() || !request.contains("id") || command == request.end() ||
      !command->is_string()) {
    Json id = request.is_object() ? request.value("id", Json()) : Json();
    return std::unexpected(unreadable(std::move(id), reader.command(),
                                      "it is not an object with an id and a command"));
  }

  PageCall call{std::move(request["id"]), command->get<std::string>(), Json::object()};
  auto args = request.find("args");
  if (args != request.end() && !args->is_null()) {
    if (!args->is_object())
      return std::unexpected(PageCallError{
          std::move(call.id), call.command,
          "command " + call.command + " expects an object of arguments"});
    call.args = std::move(*args);
  }
  return call;
}

std::string page_call_answer(const nlohmann::json& id, const Result<nlohmann::json>& result) {
  nlohmann::json answer = {{"id", id}, {"ok", result.has_value()}};
  if (result)
    answer["value"] = *result;
  else
    answer["error"] = result.error();
  return answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace plenovar::shell
