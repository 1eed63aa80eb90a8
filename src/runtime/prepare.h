// The runtime preparation: lock, marker test, download with digest check,
// unpack and swap.
#pragma once

#include <filesystem>
#include <string>

#include "app/runtime_http_client.h"
#include "platform/net/http_client.h"
#include "platform/result.h"
#include "platform/tasks/task_runtime.h"
#include "runtime/progress_text.h"

namespace plenovar::runtime {

// Prepares the runtime of the install folder to its end: success, or the
// user-facing error message.
Status prepare_runtime(const std::filesystem::path& install_dir, platform::TaskRuntime& tasks,
                       const ProgressPublisher& progress = {});

// The same with the HTTP clients taken from elsewhere (tests).
Status prepare_runtime(const std::filesystem::path& install_dir, platform::TaskRuntime& tasks,
                       const ProgressPublisher& progress, const platform::HttpClientFactory& clients);

}  // namespace plenovar::runtime
