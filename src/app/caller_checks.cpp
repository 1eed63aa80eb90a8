/*
 * Caller checks that commands share: the embedded-page test, the home-screen check, the cloud-page
 * match, and the window shape for app pages, whose navigation guard reuses the embedded-page test.
 */
#include "app/caller_checks.h"

#include "platform/net/url.h"
#include "shell/permissions.h"

namespace plenovar {

bool is_app_page(std::string_view url) { return shell::is_app_page_url(url); }

bool allow_app_pages(std::string_view url) { return is_app_page(url); }

Status require_home_screen(const shell::Window& window) {
  auto webviews = window.webviews();
  // Only the first webview is checked. A window with no webview, or whose first webview has no
  // address, fails with kScreenUnknown rather than with the home-screen message.
  if (webviews.empty()) return fail(std::string(kScreenUnknown));
  const auto& webview = *webviews.front();
  auto url = webview.url();
  if (!url) return fail(std::string(kScreenUnknown));
  if (webview.label() != "home" || !is_app_page(*url))
    return fail("ローカルのホーム画面から実行してください");
  return {};
}

bool is_cloud_page(std::string_view label, std::string_view url, std::string_view home_url) {
  if (label != "cloud") return false;
  auto parsed = platform::Url::parse(url);
  // An unparsable address has no origin to compare.
  return parsed && parsed->origin() == home_url;
}

shell::WindowSpec app_page_window_spec(std::string label, std::string title, std::string page,
                                       shell::LogicalSize size) {
  shell::WindowSpec spec;
  spec.label = std::move(label);
  spec.title = std::move(title);
  spec.inner_size = size;
  // The webview takes the window's label, so checks by window label and checks by webview label
  // see the same name.
  spec.webview.label = spec.label;
  spec.webview.address = shell::PageAddress::app_page(std::move(page));
  spec.webview.navigation_guard = [](const std::string& url) { return allow_app_pages(url); };
  return spec;
}

}  // namespace plenovar
