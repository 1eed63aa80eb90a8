#include "ai/screen_move_request.h"

#include "ai/ai_messages.h"
#include "app/request_id.h"
#include "platform/env.h"
#include "platform/json.h"

namespace plenovar {

std::optional<std::string> screen_move_request_id(const std::filesystem::path& path) {
  std::string name = path.filename().string();
  auto dot = name.rfind('.');
  if (dot == std::string::npos) return std::nullopt;
  std::string_view stem(name.data(), dot);
  std::string_view extension(name.data() + dot + 1, name.size() - dot - 1);
  if (!platform::is_valid_utf8(stem) || !platform::is_valid_utf8(extension)) return std::nullopt;
  if (extension != "json" || !is_request_id(stem)) return std::nullopt;
  return std::string(stem);
}

std::optional<shell::Json> screen_move_request(std::string_view content, std::string_view id) {
  auto value = platform::parse_json(content);
  if (!value || content.size() > kMaxScreenMoveBytes || !value->is_object()) return std::nullopt;
  auto type = value->find("type");
  auto request_id = value->find("id");
  bool valid = type != value->end() && type->is_string() && *type == kOpenScreenType &&
               request_id != value->end() && request_id->is_string() && *request_id == id;
  if (!valid) return std::nullopt;
  return std::move(*value);
}

}  // namespace plenovar
