// The one way every assist process is built: the runtime's interpreter
// running the launcher kit with one action word.
#pragma once

#include <string_view>

#include "app/services.h"
#include "platform/process/process.h"
#include "platform/result.h"

namespace plenovar {

// program, arguments, working folder, environment additions, creation flags
// and standard streams of one child process.
using LauncherCommand = platform::ProcessSpec;

inline constexpr std::string_view kRuntimeMissing =
    "実行環境がありません。Plenovarを起動し直すと準備します";

// The interpreter "runtime/python/python.exe" with "-X", "utf8",
// "kit/launcher.py" and the word, in the install folder, with
// PLAYWRIGHT_BROWSERS_PATH added; no flags, streams inherited.
Result<LauncherCommand> build_launcher_command(const Services& services, std::string_view word);

}  // namespace plenovar
