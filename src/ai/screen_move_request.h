// What the screen-move watcher reads: which contents of a request file in
// "screen-moves" are valid requests.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "shell/shell.h"

namespace plenovar {

inline constexpr std::size_t kMaxScreenMoveBytes = 512;

// The request a file of that id holds: at most 512 bytes of JSON, an object
// whose "type" is "plenovar-ai-open-screen" and whose "id" is the file's.
// Nothing for anything else, which is dropped without an answer. The size
// is tested before the text is parsed.
std::optional<shell::Json> screen_move_request(std::string_view content, std::string_view id);

}  // namespace plenovar
