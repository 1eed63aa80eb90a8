#include "main/prepare_log.h"

#include "platform/fs/outside_files.h"

namespace plenovar {

Status write_prepare_log(const std::filesystem::path& install_dir, std::string_view text) {
  // Whoever reads the log finds the whole text or the earlier one; a link
  // or FIFO put under its name is refused, never followed or opened.
  return platform::write_answer_file(install_dir / "runtime-prepare.log", text);
}

}  // namespace plenovar
