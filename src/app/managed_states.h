// The seven managed states, registered with the shell at start-up in this
// order. No code holds two of their locks at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/tasks/guarded.h"
#include "platform/process/process.h"
#include "platform/updater/update.h"
#include "shell/managed_state.h"

namespace plenovar {

// A runtime download's progress in bytes.
struct DownloadProgress {
  std::uint64_t written = 0;
  std::uint64_t size = 0;
  bool operator==(const DownloadProgress&) const = default;
};

// The last RuntimeStatus, JSON null until the first preparation starts.
// While the download runs, its newest progress is kept as byte counts and
// becomes the status's text when the status is read: body pieces arrive
// thousands of times a second, the page asks every 700 ms.
struct RuntimeStatusSlot {
  nlohmann::json status = nullptr;
  std::optional<DownloadProgress> progress;  // newer than status when set
};

struct Runtime {
  Guarded<RuntimeStatusSlot> status;
};

struct Updates {
  Guarded<std::optional<platform::updater::Update>> pending_update;
  Guarded<nlohmann::json> last_status{nullptr};
  std::atomic<bool> update_busy{false};
};

// A tracked child with the launcher word it was started for, so that the
// Kaipoke assist is not mistaken for the office PC server.
struct TrackedChild {
  std::string word;
  std::unique_ptr<platform::Child> process;
};

// Child processes that the system tracks and kills with the cloud window.
struct Processes {
  Guarded<std::vector<TrackedChild>> children;
};

// Whether the "ai" window shows the local AI page.
struct AiPage {
  Guarded<bool> shows_local_page{false};
};

// Whether the "ai-inline" webview shows the local AI page.
struct InlinePage {
  Guarded<bool> shows_local_page{false};
};

struct InlineOpen {
  Guarded<bool> open{false};
};

// The inline AI panel's width in logical pixels.
struct InlineWidth {
  Guarded<double> width{480.0};
};

// Registers the seven states with their initial values, in start-up order.
inline void register_managed_states(shell::ManagedState& states) {
  states.manage<Runtime>();
  states.manage<Updates>();
  states.manage<Processes>();
  states.manage<AiPage>();
  states.manage<InlinePage>();
  states.manage<InlineOpen>();
  states.manage<InlineWidth>();
}

}  // namespace plenovar
