// The `Runtime` state's RuntimeStatus: what the runtime window's page polls.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "shell/shell.h"

namespace plenovar::runtime {

// Replaces the stored status with {"message", "state"}. A poisoned lock or a
// missing state is a broken invariant and throws.
void set_runtime_status(shell::App& app, std::string state, std::string message);

// A copy of the stored status: JSON null before the first preparation.
nlohmann::json runtime_status(shell::App& app);

}  // namespace plenovar::runtime
