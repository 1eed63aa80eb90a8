// The caller checks that commands share, on top of the permission table.
#pragma once

#include <string>
#include <string_view>

#include "platform/result.h"
#include "shell/shell.h"

namespace plenovar {

inline constexpr std::string_view kScreenUnknown = "画面を確認できません";
// The answer to an action word or command action that nothing takes.
inline constexpr std::string_view kUnknownAction = "未対応の操作です";

// Scheme and host of the shell's embedded pages, in either of their forms.
bool is_app_page(std::string_view url);

// The navigation guard of the windows that only show embedded pages.
bool allow_app_pages(std::string_view url);

// A window of one app page, guarded by allow_app_pages: the shape shared by
// the approval, runtime and updates windows.
shell::WindowSpec app_page_window_spec(std::string label, std::string title, std::string page,
                                       shell::LogicalSize size);

// `action`'s check: the "home" webview on an embedded page.
Status require_home_screen(const shell::Window& window);

// Label "cloud" and the URL's serialised origin equal to the home URL.
bool is_cloud_page(std::string_view label, std::string_view url, std::string_view home_url);

}  // namespace plenovar
