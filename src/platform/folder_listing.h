// Going through a folder's entries, and removing a file that must never
// take a folder with it.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "platform/result.h"

namespace plenovar::platform {

// One entry met while a folder is listed; valid only during the visit.
class ListedEntry {
 public:
  ListedEntry(const std::filesystem::path& folder, int folder_handle, const char* name)
      : folder_(folder), folder_handle_(folder_handle), name_(name) {}

  std::string_view name() const { return name_; }
  std::filesystem::path path() const { return folder_ / name_; }
  // Of the entry itself (a link is not followed); nothing when it cannot be
  // read, for instance because it is gone.
  std::optional<std::chrono::system_clock::time_point> modified() const;

 private:
  const std::filesystem::path& folder_;
  int folder_handle_;
  const char* name_;
};

// Calls `visit` for every entry of the folder ("." and ".." left out) in the
// order the system yields them. False when the folder cannot be opened. A
// listing that breaks off ends there, as if the entries it could not read
// were not there. It builds no error text and no path of its own: the
// folder watchers meet a missing or empty folder on nearly every pass.
bool visit_folder(const std::filesystem::path& folder,
                  const std::function<void(const ListedEntry&)>& visit);

// Deletes a file or link; a folder is left alone and reported as a failure.
Status remove_file(const std::filesystem::path& path);

}  // namespace plenovar::platform
