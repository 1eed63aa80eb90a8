// The window-less smoke test: is the launcher kit in the install folder?
#pragma once

#include <filesystem>

#include "platform/fs/files.h"

namespace plenovar {

// 0 when "kit/launcher.py" is a regular file, else 2.
inline int smoke_test_exit_code(const std::filesystem::path& install_dir) {
  return platform::is_regular_file(install_dir / "kit/launcher.py") ? 0 : 2;
}

}  // namespace plenovar
