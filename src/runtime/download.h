// Bringing the runtime archive of the lock into "runtime.zip.part": resumed
// with a Range request, limited to the lock's size, proved by its digest.
#pragma once

#include <filesystem>
#include <string>

#include "app/runtime_http_client.h"
#include "app/runtime_lock.h"
#include "platform/net/http_client.h"
#include "platform/result.h"
#include "platform/tasks/task_runtime.h"
#include "runtime/progress_text.h"

namespace plenovar::runtime {

inline constexpr const char* kPartFileName = "runtime.zip.part";

enum class AttemptKind { verified, retry, final };

struct AttemptOutcome {
  AttemptKind kind = AttemptKind::retry;
  std::string message;  // empty for verified
};

// One attempt: measure the part file, fetch what is missing, check the digest.
AttemptOutcome download_attempt(const RuntimeLock& lock, const ProgressPublisher& progress,
                                const std::filesystem::path& part_file, platform::TaskRuntime& tasks,
                                const platform::HttpClientFactory& clients = runtime_http_client);

// Up to three attempts; success leaves the verified archive in the part file.
Status download_runtime_archive(const std::filesystem::path& install_dir, const RuntimeLock& lock,
                                platform::TaskRuntime& tasks, const ProgressPublisher& progress = {},
                                const platform::HttpClientFactory& clients = runtime_http_client);

}  // namespace plenovar::runtime
