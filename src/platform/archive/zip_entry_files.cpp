#include "platform/archive/zip_entry_files.h"

#include "platform/fs/files.h"
#include "platform/fs/system_paths.h"

namespace plenovar::platform {

namespace fs = std::filesystem;

namespace {

EntryKind kind_of(const fs::path& path) {
  auto entry = entry_info(path);
  return entry ? entry->kind : EntryKind::other;
}

// Whether something that is not a folder (another entry's file) stands
// where the folder or one above it must be.
bool file_in_the_way(const fs::path& target, const fs::path& folder) {
  fs::path at = target;
  for (const auto& part : folder.lexically_relative(target)) {
    at /= part;
    auto entry = entry_info(at);
    if (!entry) return false;
    if (entry->kind != EntryKind::folder) return true;
  }
  return false;
}

}  // namespace

EntryOutcome EntryFiles::make_folders(const fs::path& folder) {
  if (create_folders(folder)) return EntryOutcome::written;
  // Two entries that name one place as a file and as a folder are a broken
  // archive, not a full disk.
  return file_in_the_way(target_, folder) ? EntryOutcome::broken : EntryOutcome::cannot_write;
}

EntryOutcome EntryFiles::make_folder(const ZipEntry& entry, std::string_view path) {
  if (!reader_.open(entry)) return EntryOutcome::broken;
  return make_folders(target_ / path_from_utf8(path));
}

EntryOutcome EntryFiles::make_file(const ZipEntry& entry, std::string_view path) {
  return write(entry, path, false);
}

EntryOutcome EntryFiles::replace_file(const ZipEntry& entry, std::string_view path) {
  return write(entry, path, true);
}

EntryOutcome EntryFiles::write(const ZipEntry& entry, std::string_view path, bool replace) {
  if (!reader_.open(entry)) return EntryOutcome::broken;
  fs::path file = target_ / path_from_utf8(path);
  fs::path folder = file.parent_path();
  if (folder != made_folder_) {
    if (auto made = make_folders(folder); made != EntryOutcome::written) return made;
    made_folder_ = std::move(folder);
  }
  // An entry stored with an execute bit stays runnable: the runtime's own
  // interpreter and the updated program are started straight from the
  // unpacked files.
  auto created = File::create(
      file, {.mode = replace ? CreateMode::truncate : CreateMode::exclusive, .executable = entry.executable});
  if (!created) {
    // A new file's name that holds a file already is the other entry's; one
    // that holds a folder is a clash.
    switch (kind_of(file)) {
      case EntryKind::regular: return replace ? EntryOutcome::cannot_write : EntryOutcome::taken;
      case EntryKind::folder: return EntryOutcome::broken;
      default: return EntryOutcome::cannot_write;
    }
  }
  bool stored = true;
  auto copied = reader_.copy([&](std::span<const char> piece) {
    stored = static_cast<bool>(created->write_all(piece));
    return stored;
  });
  bool closed = static_cast<bool>(created->close());
  if (!stored || !closed) return EntryOutcome::cannot_write;
  return copied ? EntryOutcome::written : EntryOutcome::broken;
}

}  // namespace plenovar::platform
