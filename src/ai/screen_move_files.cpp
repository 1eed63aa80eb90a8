/*
 * Names the "screen-moves" folder in the data folder, writes the answer file for a request id, and
 * checks a request file's text. An answer is "<id>.result" holding "true" or "false"; a request is
 * valid only as a JSON object of the open-screen type whose "id" equals the file's id.
 */
#include "ai/screen_move_files.h"

#include <string>

#include "ai/ai_messages.h"
#include "platform/fs/outside_files.h"
#include "platform/text/json.h"

namespace plenovar {

std::filesystem::path screen_moves_folder(const std::filesystem::path& data_dir) {
  return data_dir / "screen-moves";
}

Status write_screen_move_answer(const std::filesystem::path& folder, std::string_view id,
                                bool opened) {
  // The id is joined unchanged; the relay and the watcher pass ids already checked by
  // is_request_id or request_file_id.
  auto path = folder / (std::string(id) + ".result");
  return platform::write_answer_file(path, opened ? "true" : "false");
}

std::optional<shell::Json> screen_move_request(std::string_view content, std::string_view id) {
  auto value = platform::parse_json(content, {kMaxScreenMoveBytes});
  if (!value || !value->is_object()) return std::nullopt;
  auto type = value->find("type");
  auto request_id = value->find("id");
  bool valid = type != value->end() && type->is_string() && *type == kOpenScreenType &&
               request_id != value->end() && request_id->is_string() && *request_id == id;
  if (!valid) return std::nullopt;
  return std::move(*value);
}

}  // namespace plenovar
