// What one unpacking thread does with an entry: the folder it names, or a
// new file holding its data.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/archive/zip_reader.h"

namespace plenovar::platform {

enum class EntryOutcome {
  written,
  taken,         // another entry of the same path made the file first
  broken,        // the entry cannot be read, its data are damaged, or another entry's file stands in its way
  cannot_write,  // a folder or file cannot be made or written (a full disk, no access)
};

class EntryFiles {
 public:
  EntryFiles(const ZipArchive& archive, std::filesystem::path target)
      : reader_(archive), target_(std::move(target)) {}

  // Creates the folder and every missing folder above it.
  EntryOutcome make_folder(const ZipEntry& entry, std::string_view path);

  // Creates a new file with the entry's data, and the folders above it. The
  // file must not exist yet: two entries of one path may be unpacked at the
  // same time, and the later one must win (the caller settles that).
  EntryOutcome make_file(const ZipEntry& entry, std::string_view path);

  // Writes the entry's data over the existing file of that path.
  EntryOutcome replace_file(const ZipEntry& entry, std::string_view path);

 private:
  EntryOutcome write(const ZipEntry& entry, std::string_view path, bool replace);
  EntryOutcome make_folders(const std::filesystem::path& folder);

  ZipEntryReader reader_;
  std::filesystem::path target_;
  // The last parent folder made: entries of one folder come one after another.
  std::filesystem::path made_folder_;
};

}  // namespace plenovar::platform
