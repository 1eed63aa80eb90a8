// Unpacking a whole ZIP archive into a folder, every entry through the safe
// entry-path rule: the runtime archive and the update package both arrive
// this way. Several threads create the files while the directory is walked:
// on many small entries, inflating and the file system's per-file work
// dominate, and both run side by side on several cores.
#pragma once

#include <expected>
#include <filesystem>

namespace plenovar::platform {

enum class UnpackError {
  unreadable,    // the archive file cannot be opened
  broken,        // not a ZIP archive, an unreadable entry, or an unsafe name
  cannot_write,  // a folder or file cannot be made, or an entry's data is damaged
};

// Entries as in a walk in central-directory order: a later entry with the
// same path replaces the earlier file, and the first failure in that order
// is the answer. An entry stored from Unix with an execute bit becomes an
// executable file. The entries before a failed one are unpacked and stay;
// none after it is started.
std::expected<void, UnpackError> unpack_zip(const std::filesystem::path& archive,
                                            const std::filesystem::path& folder);

}  // namespace plenovar::platform
