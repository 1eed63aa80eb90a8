// Unpacking a ZIP archive into a folder by the runtime's rules: entries in
// directory order, each name kept inside the folder by the safe-path rule or
// refused, a later entry of the same path replacing the earlier file, and
// several threads creating the files while the directory is walked.
#pragma once

#include <filesystem>

#include "platform/result.h"

namespace plenovar::runtime {

// Fails with "一時ファイルを読めません" when the archive cannot be opened,
// "実行環境のファイルが壊れています" when it is no archive or an entry cannot
// be read or has an unsafe name, and unpack_space_error() when a folder or
// file cannot be made or an entry's data is damaged. Entries before the
// failed one are unpacked; none after it is started.
Status unpack_archive(const std::filesystem::path& archive, const std::filesystem::path& target);

}  // namespace plenovar::runtime
