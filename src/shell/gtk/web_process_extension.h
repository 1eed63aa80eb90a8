// The navigation guard's web-process extension (shell/gtk/web_process) is
// compiled into the program, so that a copy of the program alone works in
// any install folder and an update carries it with the program. At start
// its bytes are written to a folder of the user's own, from which the
// engine loads it into every web process.
#pragma once

#include <filesystem>
#include <string_view>

#include "platform/result.h"

namespace plenovar::shell::gtk {

// The folder, below the user's runtime folder, that holds the extension.
Result<std::filesystem::path> install_web_process_extension();

// The same below `base`, for these bytes: a folder named by their digest,
// created for this user alone and reused while it holds the same bytes. A
// folder that others could write to is refused.
Result<std::filesystem::path> install_web_process_extension(const std::filesystem::path& base,
                                                            std::string_view bytes);

}  // namespace plenovar::shell::gtk
