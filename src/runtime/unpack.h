// Turning the verified archive into the installed runtime: unpack into
// "runtime.new", mark it with ".pack", swap it in as "runtime".
#pragma once

#include <filesystem>
#include <string>

#include "platform/archive/zip_unpack.h"
#include "platform/result.h"
#include "runtime/rename_with_retry.h"

namespace plenovar::runtime {

// The message of a failure to write what the archive holds.
std::string unpack_space_error();

// Blocking; run it on the blocking pool. A failure leaves the part file for
// the next run and removes the partial "runtime.new".
Status install_runtime_archive(const std::filesystem::path& install_dir, const std::filesystem::path& part_file,
                               const std::string& id, const RenamePause& pause = sleep_pause,
                               const platform::UnpackLimits& limits = {});

}  // namespace plenovar::runtime
