/*
 * Parses a request file's text within kMaxScreenMoveBytes and returns it only as an object whose
 * "type" is the open-screen request and whose "id" equals the given id.
 */
#include "ai/screen_move_request.h"

#include "ai/ai_messages.h"
#include "platform/text/json.h"

namespace plenovar {

std::optional<shell::Json> screen_move_request(std::string_view content, std::string_view id) {
  auto value = platform::parse_json(content, {kMaxScreenMoveBytes});
  if (!value || !value->is_object()) return std::nullopt;
  auto type = value->find("type");
  auto request_id = value->find("id");
  // Both members must be strings: a numeric "id" 5 does not match the id "5".
  bool valid = type != value->end() && type->is_string() && *type == kOpenScreenType &&
               request_id != value->end() && request_id->is_string() && *request_id == id;
  if (!valid) return std::nullopt;
  return std::move(*value);
}

}  // namespace plenovar
