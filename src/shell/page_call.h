// A page's call as its bridge hands it over, and the answer that goes back.
//
// The request text comes from a page and is read as hostile, by the bounded
// JSON reader (platform/text/json.h), and a call that cannot be read still
// gets an answer that names its command when the text got that far.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/result.h"
#include "platform/text/json.h"

namespace plenovar::shell {

// The largest request: the largest argument a page sends (a Kaipoke request
// of at most 900,000 bytes of compact JSON) with its envelope and room for
// the page's own escaping, so that such a request still reaches its command
// and its command judges its size.
inline constexpr std::size_t kMaxPageCallBytes = 1024 * 1024;
// Nesting levels of arrays and objects, the request object itself counted.
inline constexpr std::size_t kMaxPageCallDepth = platform::kMaxJsonDepth;

// {"id": any JSON, "command": string, "args": object, null or absent}
struct PageCall {
  nlohmann::json id;
  std::string command;
  nlohmann::json args;  // always an object
};

struct PageCallError {
  nlohmann::json id;  // null when the text did not get as far as its id
  std::optional<std::string> command;
  std::string message;  // the answer the page gets
};

// Bytes in, a call or the reason it cannot be taken out. Never throws.
std::expected<PageCall, PageCallError> parse_page_call(std::string_view bytes);

// The answer text for a call's id: {"id", "ok", "value" | "error"}.
std::string page_call_answer(const nlohmann::json& id, const Result<nlohmann::json>& result);

}  // namespace plenovar::shell
