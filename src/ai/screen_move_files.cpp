#include "ai/screen_move_files.h"

#include <string>

#include "platform/fs/outside_files.h"

namespace plenovar {

std::filesystem::path screen_moves_folder(const std::filesystem::path& data_dir) {
  return data_dir / "screen-moves";
}

Status write_screen_move_answer(const std::filesystem::path& folder, std::string_view id,
                                bool opened) {
  auto path = folder / (std::string(id) + ".result");
  return platform::write_answer_file(path, opened ? "true" : "false");
}

}  // namespace plenovar
