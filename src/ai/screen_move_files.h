// The files of the folder "screen-moves" in the data folder: the requests
// an external process leaves there and the answers written back.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/result.h"
#include "shell/shell.h"

namespace plenovar {

std::filesystem::path screen_moves_folder(const std::filesystem::path& data_dir);

// Creates or replaces "<id>.result" in the folder "screen-moves" with "true"
// or "false", no line end, through the answer-file writer: a link, FIFO or
// folder under that name is refused. The folder is never created: it
// belongs to the requester.
Status write_screen_move_answer(const std::filesystem::path& folder, std::string_view id,
                                bool opened);

// What the watcher reads: which contents of a request file are valid
// requests.
inline constexpr std::size_t kMaxScreenMoveBytes = 512;

// The request a file of that id holds: at most 512 bytes of JSON, an object
// whose "type" is "plenovar-ai-open-screen" and whose "id" is the file's.
// Nothing for anything else, which is dropped without an answer. The size
// is tested before the text is parsed.
std::optional<shell::Json> screen_move_request(std::string_view content, std::string_view id);

}  // namespace plenovar
