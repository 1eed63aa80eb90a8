// What the approval window lists: the card each request file in
// "approvals" makes.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "shell/shell.h"

namespace plenovar {

// The largest request file read. A request holds a short summary and a
// detail that the window shows in a small scrolling box, and the page fetches
// every card each second: 1 MiB is far beyond any request a person reads,
// and bounds what that second costs. A larger file is listed as unreadable.
inline constexpr std::size_t kMaxApprovalRequestBytes = 1024 * 1024;

// {"id", "summary", "detail"}: the two members as the file holds them, each
// null when it is missing or the file is not UTF-8 JSON (or was unreadable:
// no bytes).
shell::Json approval_card(std::string_view id, const std::optional<std::string>& bytes);

}  // namespace plenovar
