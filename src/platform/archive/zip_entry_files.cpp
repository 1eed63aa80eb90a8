#include "platform/archive/zip_entry_files.h"


#include "platform/fs/files.h"
#include "platform/fs/system_paths.h"

namespace plenovar::platform {

namespace fs = std::filesystem;

namespace {

bool holds_regular_file(const fs::path& path) {
  auto entry = entry_info(path);
  return entry && entry->kind == EntryKind::regular;
}

}  // namespace

EntryOutcome EntryFiles::make_folder(std::string_view path) {
  return create_folders(target_ / path_from_utf8(path)) ? EntryOutcome::written : EntryOutcome::cannot_write;
}

EntryOutcome EntryFiles::make_file(const ZipEntry& entry, std::string_view path) {
  return write(entry, path, false);
}

EntryOutcome EntryFiles::replace_file(const ZipEntry& entry, std::string_view path) {
  return write(entry, path, true);
}

EntryOutcome EntryFiles::write(const ZipEntry& entry, std::string_view path, bool replace) {
  if (!reader_.open(entry)) return EntryOutcome::unreadable;
  fs::path file = target_ / path_from_utf8(path);
  fs::path folder = file.parent_path();
  if (folder != made_folder_) {
    if (!create_folders(folder)) return EntryOutcome::cannot_write;
    made_folder_ = std::move(folder);
  }
  // An entry stored with an execute bit stays runnable: the runtime's own
  // interpreter and the updated program are started straight from the
  // unpacked files.
  auto created = File::create(
      file, {.mode = replace ? CreateMode::truncate : CreateMode::exclusive, .executable = entry.executable});
  // A new file's name that holds a file already is the other entry's.
  if (!created) return !replace && holds_regular_file(file) ? EntryOutcome::taken : EntryOutcome::cannot_write;
  bool copied = static_cast<bool>(
      reader_.copy([&created](std::span<const char> piece) { return static_cast<bool>(created->write_all(piece)); }));
  bool closed = static_cast<bool>(created->close());
  return copied && closed ? EntryOutcome::written : EntryOutcome::cannot_write;
}

}  // namespace plenovar::platform
