// The `Runtime` state's RuntimeStatus: what the runtime window's page polls.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "shell/shell.h"

namespace plenovar::runtime {

// Replaces the stored status with {"message", "state"}. A poisoned lock or a
// missing state is a broken invariant and throws.
void set_runtime_status(shell::App& app, std::string state, std::string message);

// Stores the download's progress as "working" with its progress text; the
// text is made when the status is next read.
void set_download_progress(shell::App& app, std::uint64_t written, std::uint64_t size);

// A copy of the stored status: JSON null before the first preparation.
nlohmann::json runtime_status(shell::App& app);

}  // namespace plenovar::runtime
