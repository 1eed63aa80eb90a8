// The runtime lock record of the installation, the marker test and the
// readiness test.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "build_settings.h"
#include "platform/result.h"

namespace plenovar::runtime {

// Where runtime archives live on the update server.
inline const std::string RUNTIME_BASE_URL = std::string(build::kUpdateOrigin) + "/releases/runtime/";

struct RuntimeLock {
  std::string id;      // 16 hex digits, case as written
  std::string url;     // RUNTIME_BASE_URL + id + ".zip"
  std::string sha256;  // 64 hex digits, lower case
  std::uint64_t size = 0;
};

// Reads and validates "kit/runtime.lock.json" in the install folder.
Result<RuntimeLock> read_runtime_lock(const std::filesystem::path& install_dir);
// The same validation on the file's bytes.
Result<RuntimeLock> parse_runtime_lock(std::string_view bytes);

// True when "runtime/.pack" holds the id (white space around it ignored) and
// "runtime/python/python.exe" is a regular file.
bool check_runtime_pack(const std::filesystem::path& install_dir, std::string_view id);

bool runtime_is_ready(const std::filesystem::path& install_dir);

// Removes Unicode white space at both ends of UTF-8 text.
std::string_view trim_unicode_space(std::string_view text);

}  // namespace plenovar::runtime
