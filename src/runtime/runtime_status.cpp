#include "runtime/runtime_status.h"

#include <stdexcept>
#include <utility>

#include "app/managed_states.h"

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
      *guard = std::move(status);
      return;
    }
  }
  poisoned();
}

nlohmann::json runtime_status(shell::App& app) {
  auto& runtime = app.state<Runtime>();
  {
    auto guard = runtime.status.lock();
    if (!guard.poisoned()) return *guard;
  }
  poisoned();
}

}  // namespace plenovar::runtime
