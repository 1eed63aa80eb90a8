#include <cstdlib>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/fs/env.h"
#include "platform/fs/system_paths.h"

namespace plenovar::platform {

Result<std::filesystem::path> executable_path() {
  std::error_code error;
  std::string path = std::filesystem::read_symlink("/proc/self/exe", error).string();
  if (error) return fail("/proc/self/exe: " + error.message());
  // Once the file has been replaced (an update renamed a new program over
  // it) the link reads "<path> (deleted)"; the path is where the program is.
  constexpr std::string_view kDeleted = " (deleted)";
  if (path.ends_with(kDeleted)) path.resize(path.size() - kDeleted.size());
  return std::filesystem::path(path);
}

bool running_program_can_be_replaced() { return true; }

std::optional<std::string> raw_env_var(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

}  // namespace plenovar::platform
