// Archives made in the test, with names exactly as given (hostile ones too).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace plenovar::testing {

struct ZipItem {
  std::string name;  // stored as given; a trailing separator makes a folder entry
  std::string data;
  bool deflate = true;
  unsigned unix_mode = 0;  // stored as a Unix entry's mode when not 0
};

void write_zip(const std::filesystem::path& file, const std::vector<ZipItem>& items);

// An archive of empty stored files, written byte by byte with 16- and 32-bit
// fields only and never a zip64 record (libzip would add one at 65,535
// entries).
std::string plain_zip(const std::vector<std::string>& names);

// Replaces every occurrence of from with to (of the same length) in the
// file's bytes: how a test puts a NUL into a name or damages data.
void patch_bytes(const std::filesystem::path& file, std::string_view from, std::string_view to);

std::string file_bytes(const std::filesystem::path& file);

}  // namespace plenovar::testing
