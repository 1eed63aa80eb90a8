#include "runtime/runtime_status.h"

#include <stdexcept>
#include <utility>

#include "app/managed_states.h"
#include "runtime/progress_text.h"

namespace plenovar::runtime {

namespace {

[[noreturn]] void poisoned() {
  throw std::logic_error("poisoned lock: another task failed inside the runtime status");
}

}  // namespace

void set_runtime_status(shell::App& app, std::string state, std::string message) {
  // Built before the lock is taken, so nothing can fail while it is held.
  nlohmann::json status = {{"state", std::move(state)}, {"message", std::move(message)}};
  auto& runtime = app.state<Runtime>();
  {
    auto guard = runtime.status.lock();
    if (!guard.poisoned()) {
      guard->status = std::move(status);
      guard->progress.reset();
      return;
    }
  }
  poisoned();
}

void set_download_progress(shell::App& app, std::uint64_t written, std::uint64_t size) {
  auto& runtime = app.state<Runtime>();
  {
    auto guard = runtime.status.lock();
    if (!guard.poisoned()) {
      guard->progress = DownloadProgress{written, size};
      return;
    }
  }
  poisoned();
}

nlohmann::json runtime_status(shell::App& app) {
  auto& runtime = app.state<Runtime>();
  std::optional<DownloadProgress> progress;
  {
    auto guard = runtime.status.lock();
    if (!guard.poisoned()) {
      if (!guard->progress) return guard->status;
      progress = guard->progress;
    }
  }
  if (!progress) poisoned();
  // The text is made outside the lock, and stored unless a newer status came
  // meanwhile; either way this reader answers the newest one it saw.
  nlohmann::json status = {{"state", "working"}, {"message", progress_text(progress->written, progress->size)}};
  nlohmann::json stored = status;
  {
    auto guard = runtime.status.lock();
    if (!guard.poisoned() && guard->progress == progress) {
      guard->status = std::move(stored);
      guard->progress.reset();
    }
  }
  return status;
}

}  // namespace plenovar::runtime
