/*
 * Lists a folder's entries with opendir and readdir and hands each one to the visitor as a
 * ListedEntry. Each ListedEntry borrows the open folder's descriptor and the entry's name, so
 * modified() can stat the entry without building a path.
 */
#include "platform/folder_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace plenovar::platform {

std::optional<std::chrono::system_clock::time_point> ListedEntry::modified() const {
  struct stat info {};
  // The stat is relative to the folder's descriptor, so it needs no joined path, and an entry that
  // is gone just gives nothing.
  if (::fstatat(folder_handle_, name_, &info, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  auto since_epoch = std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec);
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(since_epoch));
}

bool visit_folder(const std::filesystem::path& folder,
                  const std::function<void(const ListedEntry&)>& visit) {
  DIR* listing = ::opendir(folder.c_str());
  if (!listing) return false;
  int handle = ::dirfd(listing);
  // readdir returns null both at the end and on an error, so either one stops the loop and the
  // folder is still closed.
  while (const dirent* entry = ::readdir(listing)) {
    std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    visit(ListedEntry(folder, handle, entry->d_name));
  }
  ::closedir(listing);
  return true;
}

Status remove_file(const std::filesystem::path& path) {
  // unlink, unlike std::filesystem::remove, never deletes an empty folder.
  if (::unlink(path.c_str()) != 0) return fail(std::string("unlink: ") + std::strerror(errno));
  return {};
}

}  // namespace plenovar::platform
