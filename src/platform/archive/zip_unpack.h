// Unpacking a whole ZIP archive into a folder, every entry through the safe
// entry-path rule: the runtime archive and the update package both arrive
// this way. Several threads create the files while the directory is walked:
// on many small entries, inflating and the file system's per-file work
// dominate, and both run side by side on several cores.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>

#include "platform/fs/free_space.h"

namespace plenovar::platform {

enum class UnpackError {
  unreadable,    // the archive file cannot be opened
  broken,        // not a ZIP archive, an entry that cannot be read or is
                 // damaged, an unsafe, empty or overlong name, a name that is
                 // a file and a folder, or more data than the archive may hold
  cannot_write,  // too little free space, or a folder or file cannot be made or written
};

struct UnpackLimits {
  // The most the entries may unpack to, for every byte of the archive.
  // Deflate packs an interpreter's and a browser's files about 3 to 1
  // (measured: 3.25 on Python 3.11's library, 2.40 on Chromium, 5.6 on the
  // most compressible large file of either); 20 leaves a wide margin for
  // what a runtime or a program carries, while an archive that packs more
  // (deflate reaches 1,032 to 1) cannot fill a disk.
  std::uint64_t most_per_archive_byte = 20;
  // The space free where the folder is made, checked before the first
  // write; nothing when it cannot be told.
  std::function<std::optional<std::uint64_t>(const std::filesystem::path&)> free_space = platform::free_space;
};

// Entries as in a walk in central-directory order: a later entry with the
// same path replaces the earlier file, and the first failure in that order
// is the answer. An entry stored from Unix with an execute bit becomes an
// executable file. The archive's size bound and the free space are checked
// before anything is written; the entries before a failed one are unpacked
// and stay, none after it is started.
std::expected<void, UnpackError> unpack_zip(const std::filesystem::path& archive,
                                            const std::filesystem::path& folder, const UnpackLimits& limits = {});

}  // namespace plenovar::platform
