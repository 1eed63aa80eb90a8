// Proving the downloaded archive against the lock's digest.
#pragma once

#include <filesystem>
#include <string>

#include "platform/result.h"

namespace plenovar::runtime {

// Whether the file's SHA-256 equals the expected lower-case digest text, or
// "一時ファイルを読めません". Blocking: run it on the blocking pool.
Result<bool> digest_matches(const std::filesystem::path& part_file, const std::string& expected);

}  // namespace plenovar::runtime
