// Renames in the install folder, retried: on Windows a scanner or an
// indexer may hold a file of the folder open for a moment.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>

#include "platform/result.h"

namespace plenovar::runtime {

// How the caller's thread waits between two renames; the product sleeps.
using RenamePause = std::function<void(std::chrono::milliseconds)>;
void sleep_pause(std::chrono::milliseconds duration);

// Up to 5 renames, 2 s apart; "実行環境を入れ替えられません。PCを再起動してからお試しください"
// after the last failed one.
Status rename_with_retry(const std::filesystem::path& from, const std::filesystem::path& to,
                         const RenamePause& pause = sleep_pause);

}  // namespace plenovar::runtime
