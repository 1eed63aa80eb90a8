/*
 * Exit code of the window-less smoke test: 0 with kit/launcher.py present, else 2.
 */
#include "main/smoke_test.h"

#include "platform/fs/files.h"

namespace plenovar {

int smoke_test_exit_code(const std::filesystem::path& install_dir) {
  return platform::is_regular_file(install_dir / "kit/launcher.py") ? 0 : 2;
}

}  // namespace plenovar
