// Going through a folder's entries (entry_info of files.h tells what one is,
// remove_file deletes one).
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "platform/fs/files.h"

namespace plenovar::platform {

// One entry met while a folder is listed; valid only during the visit.
class ListedEntry {
 public:
  ListedEntry(const std::filesystem::path& path, std::string name) : path_(path), name_(std::move(name)) {}

  // The name as UTF-8.
  std::string_view name() const { return name_; }
  const std::filesystem::path& path() const { return path_; }

 private:
  const std::filesystem::path& path_;
  std::string name_;
};

// Calls `visit` for every entry of the folder ("." and ".." left out) in the
// order the system yields them. False when the folder cannot be opened. A
// listing that breaks off ends there, as if the entries it could not read
// were not there. It builds no error text: the folder watchers meet a
// missing or empty folder on nearly every pass.
bool visit_folder(const std::filesystem::path& folder,
                  const std::function<void(const ListedEntry&)>& visit);

}  // namespace plenovar::platform
