/*
 * Writes ZIP entries into a target folder through an EntryFiles object that holds an entry reader
 * and remembers the last folder it made. make_folder creates a folder path. make_file and
 * replace_file both go through write, which opens the entry, creates its parent folders and copies
 * the data into a new or truncated file.
 */
#include "platform/zip_entry_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/files.h"

namespace plenovar::platform {

namespace fs = std::filesystem;

namespace {

bool create_folders(const fs::path& path) {
  std::error_code error;
  fs::create_directories(path, error);
  return !error;
}

bool holds_regular_file(const fs::path& path) {
  struct stat status;
  // lstat does not follow a symbolic link, so a link at the path is not taken for a regular file.
  return ::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

}  // namespace

EntryOutcome EntryFiles::make_folder(std::string_view path) {
  return create_folders(target_ / path) ? EntryOutcome::written : EntryOutcome::cannot_write;
}

EntryOutcome EntryFiles::make_file(const ZipEntry& entry, std::string_view path) {
  return write(entry, path, false);
}

EntryOutcome EntryFiles::replace_file(const ZipEntry& entry, std::string_view path) {
  return write(entry, path, true);
}

EntryOutcome EntryFiles::write(const ZipEntry& entry, std::string_view path, bool replace) {
  if (!reader_.open(entry)) return EntryOutcome::unreadable;
  fs::path file = target_ / path;
  fs::path folder = file.parent_path();
  // Parent folders are made only when they differ from the last ones made, so a run of entries in
  // one folder calls create_directories once.
  if (folder != made_folder_) {
    if (!create_folders(folder)) return EntryOutcome::cannot_write;
    made_folder_ = std::move(folder);
  }
  // An entry stored with an execute bit stays runnable: the runtime's own
  // interpreter and the updated program are started straight from the
  // unpacked files.
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (replace ? O_TRUNC : O_EXCL);
  // Without replace, O_EXCL makes the open fail when anything already exists at the path, so
  // make_file never overwrites an earlier entry's file.
  int fd = ::open(file.c_str(), flags, entry.executable ? 0755 : 0644);
  // An existing regular file reports taken; any other reason, including a folder or link at the
  // path, reports cannot_write.
  if (fd < 0) return errno == EEXIST && holds_regular_file(file) ? EntryOutcome::taken : EntryOutcome::cannot_write;
  bool copied = static_cast<bool>(reader_.copy([fd](std::span<const char> piece) { return write_all(fd, piece); }));
  // The file is closed even after a failed copy, and a failed close also counts as cannot_write.
  bool closed = ::close(fd) == 0;
  return copied && closed ? EntryOutcome::written : EntryOutcome::cannot_write;
}

}  // namespace plenovar::platform
