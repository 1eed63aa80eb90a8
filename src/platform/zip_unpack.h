// Unpacking a whole ZIP archive into a folder, every entry through the safe
// entry-path rule: the runtime archive and the update package both arrive
// this way.
#pragma once

#include <expected>
#include <filesystem>

namespace plenovar::platform {

enum class UnpackError {
  unreadable,    // the archive file cannot be opened
  broken,        // not a ZIP archive, an unreadable entry, or an unsafe name
  cannot_write,  // a folder or file cannot be made, or an entry's data is damaged
};

// Entries in central-directory order; a later entry with the same path
// replaces the earlier file. An entry stored from Unix with an execute bit
// becomes an executable file. What was unpacked before a failure stays.
std::expected<void, UnpackError> unpack_zip(const std::filesystem::path& archive,
                                            const std::filesystem::path& folder);

}  // namespace plenovar::platform
