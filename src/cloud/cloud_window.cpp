/*
 * Builds the cloud window's joined script and its navigation guard from one home URL, then creates
 * the window with them. The guard captures that URL when the window is built, so every later
 * navigation is judged against it.
 */
#include "cloud/cloud_window.h"

#include <nlohmann/json.hpp>

#include "app/folders.h"
#include "cloud/cloud_scripts.h"
#include "platform/net/url.h"
#include "platform/text/replace_all.h"

namespace plenovar {

namespace {

// Matches only the bare bridge address: any query, fragment, user name or password makes it fail.
bool is_bridge_address(const platform::Url& url) {
  return url.scheme == "http" && url.host == "127.0.0.1" && url.port == 8766 &&
         url.path == "/bridge" && !url.query && !url.fragment && url.user.empty() &&
         !url.password;
}

}  // namespace

std::string cloud_init_script(std::string_view home_url) {
  std::string auth(cloud_auth_script());
  // The origin goes in as a JSON string literal, quoted and escaped; the token placeholder always
  // becomes an empty string literal.
  platform::replace_all(auth, "__ORIGIN__", nlohmann::json(std::string(home_url)).dump());
  platform::replace_all(auth, "__TOKEN__", "\"\"");

  std::string script = "window.PlenovarNativeKaipoke = true;\n" + auth;
  for (auto piece : cloud_following_scripts()) {
    script += '\n';
    script += piece;
  }
  // Runs after joining, so CLOUD_ORIGIN is replaced in every piece, not only in the auth script.
  platform::replace_all(script, CLOUD_ORIGIN, home_url);
  return script;
}

bool allow_cloud_navigation(std::string_view home_url, std::string_view text) {
  auto url = platform::Url::parse(text);
  if (!url || url->has_opaque_origin()) return false;
  return url->origin() == home_url || is_bridge_address(*url);
}

Result<std::shared_ptr<shell::Window>> build_cloud_window(shell::App& app,
                                                          const Services& services) {
  std::string home = services.home_url();
  shell::WindowSpec spec;
  spec.label = "cloud";
  spec.title = std::string(kCloudWindowTitle);
  spec.inner_size = {1380, 900};
  spec.maximized = true;
  spec.webview.label = "cloud";
  spec.webview.address = shell::PageAddress::external(home + "/ui/#/month");
  spec.webview.init_scripts = {cloud_init_script(home)};
  spec.webview.navigation_guard = [home](const std::string& url) {
    return allow_cloud_navigation(home, url);
  };
  spec.webview.devtools = false;
  return app.create_window(std::move(spec));
}

}  // namespace plenovar
