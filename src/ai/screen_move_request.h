// What the screen-move watcher reads: which files in "screen-moves" are
// requests, and which of their contents are valid requests.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "shell/shell.h"

namespace plenovar {

inline constexpr std::size_t kMaxScreenMoveBytes = 512;

// The id of a "<id>.json" request file; nothing for any other name.
std::optional<std::string> screen_move_request_id(const std::filesystem::path& path);

// The request a file of that id holds: at most 512 bytes of JSON, an object
// whose "type" is "plenovar-ai-open-screen" and whose "id" is the file's.
// Nothing for anything else, which is dropped without an answer.
std::optional<shell::Json> screen_move_request(std::string_view content, std::string_view id);

}  // namespace plenovar
