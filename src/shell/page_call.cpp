/*
 * Turns a page's request text into a PageCall or a PageCallError, and a result into answer text.
 * The bounded reader hands each top-level member to an Envelope as it passes, so a text that fails
 * later still keeps its id and command for the error. A request that reads is then checked for its
 * shape before a call is built.
 */
#include "shell/page_call.h"

#include "platform/text/json.h"

namespace plenovar::shell {

namespace {

using Json = nlohmann::json;

// How far into an oversized text the id and command are looked for: the
// invoke entry writes them first.
constexpr std::size_t kEnvelopeBytes = 4096;

// The top-level "id" and "command" as the reader passes them, so that a call
// that breaks off later can still be answered.
struct Envelope {
  Json id;
  std::optional<std::string> command;

  // A later duplicate key overwrites an earlier one, and a command that is not a string clears it
  // to nullopt.
  platform::JsonTopMemberSeen noter() {
    return [this](const std::string& key, const Json& value) {
      if (key == "id") id = value;
      if (key == "command") command = value.is_string() ? std::optional(value.get<std::string>()) : std::nullopt;
    };
  }
};

PageCallError unreadable(Json id, std::optional<std::string> command, const std::string& reason) {
  std::string message = command ? "command " + *command + " cannot be read: " + reason
                                : "a page call cannot be read: " + reason;
  return {std::move(id), std::move(command), std::move(message)};
}

}  // namespace

std::expected<PageCall, PageCallError> parse_page_call(std::string_view bytes) {
  constexpr platform::JsonLimits kLimits{kMaxPageCallBytes, kMaxPageCallDepth};
  Envelope envelope;
  auto read = platform::read_json(bytes, kLimits, envelope.noter());
  if (!read) {
    // An oversized text is read again only up to kEnvelopeBytes, for the id and command written at
    // its start. That read fails at the cut and its result is dropped, and the first error's
    // reason is the one reported.
    if (read.error().refusal == platform::JsonRefusal::too_large)
      (void)platform::read_json(bytes.substr(0, kEnvelopeBytes), kLimits, envelope.noter());
    return std::unexpected(unreadable(envelope.id, envelope.command, read.error().reason));
  }
  Json& request = *read;

  auto command = request.is_object() ? request.find("command") : request.end();
  if (!request.is_object() || !request.contains("id") || command == request.end() ||
      !command->is_string()) {
    // Only an object can yield an id. The command comes from the envelope, so a missing or
    // non-string one is nullopt.
    Json id = request.is_object() ? request.value("id", Json()) : Json();
    return std::unexpected(unreadable(std::move(id), envelope.command,
                                      "it is not an object with an id and a command"));
  }

  PageCall call{std::move(request["id"]), command->get<std::string>(), Json::object()};
  auto args = request.find("args");
  // A null args is taken as absent, which leaves the empty object.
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
  // The replace handler writes invalid UTF-8 as U+FFFD instead of throwing.
  return answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace plenovar::shell
