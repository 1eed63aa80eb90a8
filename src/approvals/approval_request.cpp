/*
 * Turns a request file's bytes into the card the approval window shows, keeping the given id and
 * copying summary and detail untouched.
 */
#include "approvals/approval_request.h"

#include "platform/fs/env.h"
#include "platform/text/json.h"

namespace plenovar {

namespace {

// Null for a parsed request that is not an object (a top-level array, say) or that lacks the key.
shell::Json member_or_null(const shell::Json& request, const char* key) {
  if (!request.is_object()) return nullptr;
  auto it = request.find(key);
  return it == request.end() ? shell::Json(nullptr) : *it;
}

}  // namespace

shell::Json approval_card(std::string_view id, const std::optional<std::string>& bytes) {
  shell::Json request;  // null: unreadable or not JSON
  if (bytes && platform::is_valid_utf8(*bytes)) {
    if (auto parsed = platform::parse_json(*bytes, {kMaxApprovalRequestBytes})) request = *std::move(parsed);
  }
  return {{"id", id}, {"summary", member_or_null(request, "summary")},
          {"detail", member_or_null(request, "detail")}};
}

}  // namespace plenovar
