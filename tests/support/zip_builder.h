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

// Replaces every occurrence of from with to (of the same length) in the
// file's bytes: how a test puts a NUL into a name or damages data.
void patch_bytes(const std::filesystem::path& file, std::string_view from, std::string_view to);

std::string file_bytes(const std::filesystem::path& file);

}  // namespace plenovar::testing
