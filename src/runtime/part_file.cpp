/*
 * Measures, removes and writes the download's part file through the platform file layer. A writer
 * is made only by open, which either appends or truncates, and each write adds a whole piece at
 * the end of the file.
 */
#include "runtime/part_file.h"

namespace plenovar::runtime {

std::uint64_t part_file_length(const std::filesystem::path& part_file) {
  // A link is followed, as the download writes through it.
  auto entry = platform::entry_info(part_file, true);
  // A missing or unreadable entry reads as 0 bytes.
  return entry ? entry->size : 0;
}

bool remove_part_file(const std::filesystem::path& part_file) {
  return static_cast<bool>(platform::remove_file(part_file));
}

std::optional<PartFileWriter> PartFileWriter::open(const std::filesystem::path& part_file, bool append) {
  auto mode = append ? platform::CreateMode::append : platform::CreateMode::truncate;
  auto file = platform::File::create(part_file, {.mode = mode});
  if (!file) return std::nullopt;
  return PartFileWriter(std::move(*file));
}

bool PartFileWriter::write(std::span<const char> piece) { return static_cast<bool>(file_.write_all(piece)); }

void PartFileWriter::close() { (void)file_.close(); }

}  // namespace plenovar::runtime
