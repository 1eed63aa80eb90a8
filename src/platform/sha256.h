// SHA-256 of a file, read in fixed-size blocks so that no file is ever held
// in memory, and the lower-case hexadecimal form of a digest.
#pragma once

#include <filesystem>
#include <span>
#include <string>

#include "platform/result.h"

namespace plenovar::platform {

// 64 lower-case hexadecimal digits, or "一時ファイルを読めません".
Result<std::string> sha256_file(const std::filesystem::path& path);

// Appends two lower-case hexadecimal digits for every byte after the first.
void digest_hex_tail(std::string& text, std::span<const unsigned char> digest);

// Two lower-case hexadecimal digits per byte, the first byte first.
std::string digest_hex(std::span<const unsigned char> digest);

}  // namespace plenovar::platform
