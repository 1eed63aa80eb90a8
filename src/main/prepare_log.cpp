#include "main/prepare_log.h"

#include <random>
#include <string>

#include "platform/fs/files.h"

namespace plenovar {

namespace fs = std::filesystem;

Status write_prepare_log(const fs::path& install_dir, std::string_view text) {
  const fs::path log = install_dir / "runtime-prepare.log";
  // A name of its own, so that two preparers failing together never write
  // into one temporary file.
  std::random_device random;
  fs::path draft = log;
  draft += "." + std::to_string(random()) + ".new";
  auto written = platform::write_file(draft, text);
  if (written) written = platform::replace_file(draft, log);
  if (!written) (void)platform::remove_file(draft);
  return written;
}

}  // namespace plenovar
