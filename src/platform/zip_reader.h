// Reading a ZIP archive through its central directory (libzip): the entry
// names as stored, and each entry's data as a stream whose checksum is
// verified at its end. Stored and deflate entries are supported.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/result.h"

typedef struct zip zip_t;
typedef struct zip_file zip_file_t;

namespace plenovar::platform {

enum class ZipOpenError {
  unreadable,  // the file cannot be opened for reading
  not_a_zip,   // not a ZIP archive, or its directory is damaged
};

class ZipEntryReader {
 public:
  // Up to buffer.size() bytes of uncompressed data; 0 at the end. Damaged
  // data, including a checksum or length that does not match, is an error.
  Result<std::size_t> read(std::span<char> buffer);

 private:
  friend class ZipArchive;
  struct Close {
    void operator()(zip_file_t* file) const;
  };
  explicit ZipEntryReader(zip_file_t* file) : file_(file) {}
  std::unique_ptr<zip_file_t, Close> file_;
};

class ZipArchive {
 public:
  static std::expected<ZipArchive, ZipOpenError> open(const std::filesystem::path& path);
  // An archive held in memory; the bytes must outlive the archive.
  static std::expected<ZipArchive, ZipOpenError> open_in_memory(std::span<const char> bytes);

  std::size_t entry_count() const { return names_.size(); }
  // The name's bytes exactly as stored, NUL bytes included.
  const std::string& entry_name(std::size_t index) const { return names_.at(index); }
  // Fails for an entry that cannot be read (unsupported method, encryption,
  // damaged local header).
  Result<ZipEntryReader> open_entry(std::size_t index);
  // True when the entry was stored from a Unix system with an execute bit in
  // its mode (an interpreter, a browser binary).
  bool entry_is_executable(std::size_t index) const;

 private:
  struct Discard {
    void operator()(zip_t* archive) const;
  };
  ZipArchive(zip_t* archive, std::vector<std::string> names)
      : archive_(archive), names_(std::move(names)) {}
  // Takes the archive that libzip opened, when its reading of the directory
  // agrees with ours.
  static std::expected<ZipArchive, ZipOpenError> checked(zip_t* archive, std::vector<std::string> names);
  std::unique_ptr<zip_t, Discard> archive_;
  std::vector<std::string> names_;
};

}  // namespace plenovar::platform
