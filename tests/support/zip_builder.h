// Archives made in the test, with names exactly as given (hostile ones too).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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

// One entry of a hand-made archive, for what libzip never writes: local
// headers that differ from the directory, entries that share their bytes.
struct RawEntry {
  RawEntry(std::string name, std::string data, bool deflate = false)
      : name(std::move(name)), data(std::move(data)), deflate(deflate) {}

  std::string name;  // the directory's
  std::string data;  // uncompressed
  bool deflate = false;
  // The local header's own name, method, CRC-32 and uncompressed size where
  // they differ from the directory's (with a descriptor, its CRC-32 and
  // size instead).
  std::optional<std::string> local_name;
  std::optional<std::uint16_t> local_method;
  std::optional<std::uint32_t> local_crc;
  std::optional<std::uint32_t> local_size;
  // Flag 3: the local header leaves CRC-32 and sizes at 0, and a data
  // descriptor with its signature follows the data.
  bool descriptor = false;
  // Listed at that earlier entry's local header, with its sizes and CRC-32
  // (and deflate flag); `data` is not used.
  std::optional<std::size_t> shares_with;

  RawEntry with_local_name(std::string value) const { return with(&RawEntry::local_name, std::move(value)); }
  RawEntry with_local_method(std::uint16_t value) const { return with(&RawEntry::local_method, value); }
  RawEntry with_local_crc(std::uint32_t value) const { return with(&RawEntry::local_crc, value); }
  RawEntry with_local_size(std::uint32_t value) const { return with(&RawEntry::local_size, value); }
  RawEntry with_descriptor() const { return with(&RawEntry::descriptor, true); }
  RawEntry sharing(std::size_t index) const { return with(&RawEntry::shares_with, index); }

 private:
  template <class Field, class Value>
  RawEntry with(Field RawEntry::*field, Value value) const {
    RawEntry copy = *this;
    copy.*field = std::move(value);
    return copy;
  }
};

// The entries' local headers and data, their directory and an end record
// (whose count is `end_count` when given).
std::string raw_zip(const std::vector<RawEntry>& entries, std::optional<std::uint16_t> end_count = std::nullopt);

// Raw deflate of the bytes, as a ZIP entry holds them; their CRC-32.
std::string deflated(std::string_view data);
std::uint32_t crc_of(std::string_view data);

}  // namespace plenovar::testing
