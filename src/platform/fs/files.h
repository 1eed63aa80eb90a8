// Files on disk: an open file's reads and writes, whole-file reads, entry
// information, renames and removals. The only place that speaks to the
// operating system's file calls (files_posix.cpp, files_win32.cpp).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "platform/result.h"

namespace plenovar::platform {

// How a file is created or opened for writing.
enum class CreateMode {
  truncate,   // created, or emptied when it exists
  append,     // created, or kept with every write going to its end
  exclusive,  // created; an existing entry under the name is refused
};

struct CreateOptions {
  CreateMode mode = CreateMode::truncate;
  // Runnable by its owner and others (a no-op where the system has no such
  // bit): the runtime's interpreter and an updated program are started
  // straight from the files written.
  bool executable = false;
};

// An open file, closed when it goes. Error texts are "<path>: <reason>".
class File {
 public:
  // For reading. With `no_follow` a link under the name is refused and the
  // open waits for nothing (a FIFO or a device is not acted on).
  static Result<File> open_read(const std::filesystem::path& path, bool no_follow = false);
  // For writing.
  static Result<File> create(const std::filesystem::path& path, CreateOptions options = {});

  File(File&& other) noexcept : handle_(std::exchange(other.handle_, kClosed)), name_(std::move(other.name_)) {}
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File() { close(); }

  // Up to out.size() bytes from the current position; 0 at the end.
  Result<std::size_t> read(std::span<char> out);
  // The bytes from the current position to the end, but never more than
  // `limit`: a file that grows while it is read is cut there.
  Result<std::string> read_rest(std::size_t limit);
  // Exactly out.size() bytes at the offset, leaving the position alone;
  // safe from several threads at once. False on an error or a short file.
  bool read_at(std::uint64_t offset, std::span<char> out) const;
  // Every byte, however many writes that takes.
  Status write_all(std::span<const char> bytes);
  Result<std::uint64_t> size() const;
  // True for a regular file (not a folder, device, pipe or link).
  bool is_regular() const;
  // The bytes reach the disk.
  Status sync();
  // Closes now; the error of the close itself (a write the system deferred).
  Status close();

 private:
  friend Status sync_entry(const std::filesystem::path& path);
  static constexpr std::intptr_t kClosed = -1;
  File(std::intptr_t handle, std::string name) : handle_(handle), name_(std::move(name)) {}
  std::intptr_t handle_;  // a file descriptor or a Windows HANDLE
  std::string name_;      // the path as UTF-8, for error texts
};

// The file's bytes; the error is the system's description of the failure.
// For the program's own files: what another program leaves is read by
// read_outside_file (outside_files.h).
Result<std::string> read_file(const std::filesystem::path& path);

// True for an existing regular file (links followed); any error is false.
bool is_regular_file(const std::filesystem::path& path);

// Creates or replaces the file with exactly these bytes.
Status write_file(const std::filesystem::path& path, std::string_view bytes);

enum class EntryKind { regular, folder, link, other };

struct EntryInfo {
  EntryKind kind;
  std::uint64_t size;
  std::chrono::system_clock::time_point modified;
};

// The entry itself, a link not followed; or, with `follow_links`, what a
// link leads to.
Result<EntryInfo> entry_info(const std::filesystem::path& path, bool follow_links = false);

// Renames `from` to `to`, replacing a file already there.
Status replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Deletes a file or link; a folder is left alone and reported as a failure.
Status remove_file(const std::filesystem::path& path);

// Creates the folder and every missing folder above it; a folder already
// there is success.
Status create_folders(const std::filesystem::path& path);

// Deletes a folder and everything in it (links are removed, never followed),
// or a file; nothing there is success.
Status remove_tree(const std::filesystem::path& path);

// Makes a file's bytes, or a folder's entries (renames included), durable;
// a link is not followed.
Status sync_entry(const std::filesystem::path& path);

}  // namespace plenovar::platform
