// The runtime preparation: lock, marker test, download with digest check,
// unpack and swap.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "platform/result.h"
#include "platform/task_runtime.h"

namespace plenovar::runtime {

// Takes one progress text; absent in the window-less mode.
using ProgressPublisher = std::function<void(const std::string&)>;

// Prepares the runtime of the install folder to its end: success, or the
// user-facing error message.
Status prepare_runtime(const std::filesystem::path& install_dir, platform::TaskRuntime& tasks,
                       const ProgressPublisher& progress = {});

}  // namespace plenovar::runtime
