#include "platform/folder_listing.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

namespace plenovar::platform {

namespace {

std::string describe(const char* what, int error) {
  return std::string(what) + ": " + std::strerror(error);
}

Result<std::chrono::system_clock::time_point> modification_time(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return fail(describe("lstat", errno));
  auto since_epoch = std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec);
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(since_epoch));
}

}  // namespace

Result<std::vector<Result<FolderEntry>>> list_folder(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::directory_iterator it(folder, error);
  if (error) return fail(error.message());
  std::vector<Result<FolderEntry>> entries;
  for (; it != std::filesystem::directory_iterator(); it.increment(error))
    entries.push_back(FolderEntry{it->path(), modification_time(it->path())});
  // A listing that breaks off ends with the entry it could not read.
  if (error) entries.push_back(fail(error.message()));
  return entries;
}

Status remove_file(const std::filesystem::path& path) {
  // unlink, unlike std::filesystem::remove, never deletes an empty folder.
  if (::unlink(path.c_str()) != 0) return fail(describe("unlink", errno));
  return {};
}

}  // namespace plenovar::platform
