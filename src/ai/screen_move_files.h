// The folder "screen-moves" of the data folder and its answer files.
#pragma once

#include <filesystem>
#include <string_view>

#include "platform/result.h"

namespace plenovar {

std::filesystem::path screen_moves_folder(const std::filesystem::path& data_dir);

// Creates or replaces "<id>.result" in the folder "screen-moves" with "true"
// or "false", no line end, through the answer-file writer: a link, FIFO or
// folder under that name is refused. The folder is never created: it
// belongs to the requester.
Status write_screen_move_answer(const std::filesystem::path& folder, std::string_view id,
                                bool opened);

}  // namespace plenovar
