// The window-less smoke test: is the launcher kit in the install folder?
#pragma once

#include <filesystem>

namespace plenovar {

// 0 when "kit/launcher.py" is a regular file, else 2.
int smoke_test_exit_code(const std::filesystem::path& install_dir);

}  // namespace plenovar
