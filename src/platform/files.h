// Whole-file reads and file-status tests.
#pragma once

#include <filesystem>
#include <span>
#include <string>

#include "platform/result.h"

namespace plenovar::platform {

// The file's bytes; the error is the system's description of the failure.
Result<std::string> read_file(const std::filesystem::path& path);

// The bytes of a regular file only: a link, FIFO, socket or device under
// that name is an error, and nothing here waits for a writer. For files that
// another process leaves in a folder.
Result<std::string> read_regular_file(const std::filesystem::path& path);

// True for an existing regular file (links followed); any error is false.
bool is_regular_file(const std::filesystem::path& path);

// Writes every byte to the open file, however many writes that takes; false
// when one fails (errno tells why).
bool write_all(int fd, std::span<const char> bytes);

// Creates or replaces the file with exactly these bytes.
Status write_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace plenovar::platform
