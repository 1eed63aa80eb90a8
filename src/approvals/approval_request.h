// What the approval window lists: the card each request file in
// "approvals" makes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "shell/shell.h"

namespace plenovar {

// {"id", "summary", "detail"}: the two members as the file holds them, each
// null when it is missing or the file is not UTF-8 JSON (or was unreadable:
// no bytes).
shell::Json approval_card(std::string_view id, const std::optional<std::string>& bytes);

}  // namespace plenovar
