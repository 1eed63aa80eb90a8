#include <cstdlib>
#include <system_error>

#include "platform/fs/env.h"
#include "platform/fs/system_paths.h"

namespace plenovar::platform {

Result<std::filesystem::path> executable_path() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return fail("/proc/self/exe: " + error.message());
  return path;
}

std::optional<std::string> raw_env_var(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

}  // namespace plenovar::platform
