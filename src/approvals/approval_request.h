// What the approval window lists: which files in "approvals" are requests,
// and the card each request file makes.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "shell/shell.h"

namespace plenovar {

// The id of a "<id>.json" request file; nothing for any other name.
std::optional<std::string> approval_request_id(const std::filesystem::path& path);

// {"id", "summary", "detail"}: the two members as the file holds them, each
// null when it is missing or the file is not UTF-8 JSON (or was unreadable:
// no bytes).
shell::Json approval_card(std::string_view id, const std::optional<std::string>& bytes);

}  // namespace plenovar
