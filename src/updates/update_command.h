// The page command of the updates window: the status, a new check, and the
// installation of the stored update.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/services.h"
#include "platform/result.h"
#include "shell/shell.h"

namespace plenovar::updates {

inline constexpr std::string_view kUpdatesWindowOnly = "更新画面から実行してください";
inline constexpr std::string_view kUpdateBusy = "更新処理中です";
inline constexpr std::string_view kCheckFirst = "更新を確認してください";
inline constexpr std::string_view kDownloading = "更新をダウンロードしています…";
inline constexpr std::string_view kDownloadFailed =
    "更新ファイルの取得・署名検証に失敗しました。更新は適用していません";
inline constexpr std::string_view kCheckingAssist = "実行中の処理を確認しています…";
inline constexpr std::string_view kApplying = "更新を適用しています。アプリが再起動します…";
inline constexpr std::string_view kInstallFailed =
    "更新を適用できませんでした。起動中のCLIを終了してお試しください";

// The window "updates" showing an embedded page.
Status require_updates_window(const shell::Window& window);

// "ダウンロード中 P%" against the total (0 counts as 1), or whole megabytes of
// 1,000,000 bytes without one.
std::string download_progress_text(std::uint64_t downloaded, std::optional<std::uint64_t> total);

// The answer for the page; empty when the application is restarting after
// an installation, which leaves the call unanswered.
Result<std::optional<shell::Json>> update_command(const shell::Window& calling_window, shell::App& app,
                                                  const Services& services, std::string_view action);

// The dispatcher's form: takes the calling window and "action" out of the
// call, in that order, then runs the body.
Result<shell::Json> update_command_call(const Services& services, shell::App& app,
                                        const shell::CommandCall& call);

}  // namespace plenovar::updates
