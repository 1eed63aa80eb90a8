// The window "runtime": it opens when the runtime is not ready, runs the
// preparation behind it, and gives way to the cloud window once it is done.
#pragma once

#include <filesystem>
#include <string_view>

#include "app/services.h"
#include "platform/result.h"
#include "shell/shell.h"

namespace plenovar::runtime {

inline constexpr std::string_view kRuntimeWindowTitle = "Plenovar — 準備";
inline constexpr std::string_view kPreparing = "実行環境を準備しています…";
inline constexpr std::string_view kPrepared = "準備ができました";

shell::WindowSpec runtime_window_spec();

// Publishes "working" and lets a preparation task go.
void start_runtime_prepare(shell::App& app, const Services& services,
                           const std::filesystem::path& install_dir);

// The preparation behind the window: its progress and its end reach the
// status; on success the cloud window replaces this one.
void runtime_prepare_task(shell::App& app, const Services& services,
                          const std::filesystem::path& install_dir);

// Opens the window and starts the preparation; the shell's error when the
// window cannot be created (nothing is started then).
Status open_runtime_window(shell::App& app, const Services& services,
                           const std::filesystem::path& install_dir);

}  // namespace plenovar::runtime
