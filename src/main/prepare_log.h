// "runtime-prepare.log": the error text of a failed window-less preparation.
#pragma once

#include <filesystem>
#include <string_view>

#include "platform/result.h"

namespace plenovar {

// Replaces the log in the install folder with exactly `text`, through a
// temporary file and a rename: a write that fails (a full disk) keeps the
// earlier log whole instead of leaving it empty. The error says why.
Status write_prepare_log(const std::filesystem::path& install_dir, std::string_view text);

}  // namespace plenovar
