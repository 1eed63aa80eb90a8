// The part file of the download: its length, and an open handle that new
// body pieces are written through.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <utility>

#include "platform/fs/files.h"

namespace plenovar::runtime {

// The length the file's metadata gives; 0 when it cannot be read.
std::uint64_t part_file_length(const std::filesystem::path& part_file);

// Removes the file (not a folder); false when that fails.
bool remove_part_file(const std::filesystem::path& part_file);

class PartFileWriter {
 public:
  // Opens for appending, or truncated to length 0; nothing when it cannot.
  static std::optional<PartFileWriter> open(const std::filesystem::path& part_file, bool append);

  // Writes the whole piece at the end of the file.
  bool write(std::span<const char> piece);
  void close();

 private:
  explicit PartFileWriter(platform::File file) : file_(std::move(file)) {}
  platform::File file_;
};

}  // namespace plenovar::runtime
