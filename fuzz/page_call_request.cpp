// A page's call as the shell reads it: any bytes a page can send get a call
// or an answerable refusal, never a crash; an admitted call stays within the
// limits; and the answer written for it is JSON that carries the call's id.
#include <string>

#include <nlohmann/json.hpp>

#include "shell/page_call.h"
#include "support/fuzz_input.h"

namespace {

std::size_t depth_of(const nlohmann::json& value) {
  std::size_t deepest = 0;
  if (value.is_structured())
    for (const auto& member : value) deepest = std::max(deepest, depth_of(member));
  return value.is_structured() ? deepest + 1 : 0;
}

void require_answer_carries(const nlohmann::json& id, const plenovar::Result<nlohmann::json>& result) {
  auto answer = nlohmann::json::parse(plenovar::shell::page_call_answer(id, result), nullptr, false);
  plenovar::fuzz::require(!answer.is_discarded() && answer.is_object(), "an answer is a JSON object");
  plenovar::fuzz::require(answer.at("id") == id, "an answer carries the call's id");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace plenovar;
  auto text = fuzz::as_text(data, size);
  auto call = shell::parse_page_call(text);
  if (!call) {
    fuzz::require(!call.error().message.empty(), "a refusal says why");
    require_answer_carries(call.error().id, fail(call.error().message));
    return 0;
  }
  fuzz::require(text.size() <= shell::kMaxPageCallBytes, "an admitted call is within the size limit");
  fuzz::require(text.find('\0') == std::string_view::npos, "an admitted call holds no NUL");
  fuzz::require(call->args.is_object(), "an admitted call's arguments are an object");
  fuzz::require(depth_of(call->args) + 1 <= shell::kMaxPageCallDepth, "an admitted call is within the depth limit");
  require_answer_carries(call->id, call->args);
  return 0;
}
