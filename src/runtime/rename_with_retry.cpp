/*
 * Retries a replacing rename in the install folder, waiting through the caller-given pause
 * function between tries.
 */
#include "runtime/rename_with_retry.h"

#include <thread>

#include "platform/fs/files.h"

namespace plenovar::runtime {

void sleep_pause(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

Status rename_with_retry(const std::filesystem::path& from, const std::filesystem::path& to,
                         const RenamePause& pause) {
  constexpr int kTries = 5;
  // Tries 1 to 5 each rename once; no pause follows the fifth failure, so the worst case waits 4 ×
  // 2 s = 8 s.
  for (int tried = 1;; ++tried) {
    if (platform::replace_file(from, to)) return {};
    if (tried == kTries) return fail("実行環境を入れ替えられません。PCを再起動してからお試しください");
    pause(std::chrono::seconds(2));
  }
}

}  // namespace plenovar::runtime
