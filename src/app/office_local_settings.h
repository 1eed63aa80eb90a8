// The office-local settings file ("office-local.json" in the data folder).
#pragma once

#include <cstddef>
#include <string_view>

namespace plenovar {

// The largest settings file read. One member of it matters ("enabled"); the
// program that writes it may add its own beside it, and 64 KiB leaves room
// for any such while a link to a device or a huge file is refused unread.
// A larger file counts as unreadable: office-local mode is off.
inline constexpr std::size_t kMaxOfficeLocalSettingsBytes = 64 * 1024;

// On only for a JSON object whose "enabled" is true.
bool office_local_document_enabled(std::string_view bytes);

}  // namespace plenovar
