// Turning the verified archive into the installed runtime: unpack into
// "runtime.new", mark it with ".pack", swap it in as "runtime".
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/archive/zip_unpack.h"
#include "platform/result.h"

namespace plenovar::runtime {

// How the caller's thread waits between two renames; the product sleeps.
using RenamePause = std::function<void(std::chrono::milliseconds)>;
void sleep_pause(std::chrono::milliseconds duration);

// Up to 5 renames, 2 s apart; "実行環境を入れ替えられません。PCを再起動してからお試しください"
// after the last failed one.
Status rename_with_retry(const std::filesystem::path& from, const std::filesystem::path& to,
                         const RenamePause& pause = sleep_pause);

// The message of a failure to write what the archive holds.
std::string unpack_space_error();

// Blocking; run it on the blocking pool. A failure leaves the part file for
// the next run and removes the partial "runtime.new".
Status install_runtime_archive(const std::filesystem::path& install_dir, const std::filesystem::path& part_file,
                               const std::string& id, const RenamePause& pause = sleep_pause,
                               const platform::UnpackLimits& limits = {});

}  // namespace plenovar::runtime
