// Folder listings with each entry's last-modification time, and removing a
// file that must never take a folder with it.
#pragma once

#include <chrono>
#include <filesystem>
#include <vector>

#include "platform/result.h"

namespace plenovar::platform {

struct FolderEntry {
  std::filesystem::path path;
  // Of the entry itself (a link is not followed); an error when it cannot
  // be read.
  Result<std::chrono::system_clock::time_point> modified;
};

// The entries in the order the system yields them; an entry the listing
// could not read is an error in its place. Fails when the folder cannot be
// opened.
Result<std::vector<Result<FolderEntry>>> list_folder(const std::filesystem::path& folder);

// Deletes a file or link; a folder is left alone and reported as a failure.
Status remove_file(const std::filesystem::path& path);

}  // namespace plenovar::platform
