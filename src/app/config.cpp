/*
 * Assembles the shell's application context from separate parts: the hidden home window, the
 * content security policy, the window icon, the page store and the permission table. build_context
 * calls each part once and hands the page store and the table to the context as shared read-only
 * objects. Updater settings are built on their own and are not part of the context.
 */
#include "app/config.h"

#include <memory>

#include "app/window_icon.h"
#include "build_settings.h"
#include "shell/shell.h"

namespace plenovar {

shell::WindowSpec home_window_spec() {
  shell::WindowSpec spec;
  spec.label = "home";
  spec.title = "Plenovar — 接続設定";
  spec.inner_size = {460.0, 290.0};
  spec.min_inner_size = shell::LogicalSize{400.0, 250.0};
  // Created at start but shown only when the start-up action fails.
  spec.visible = false;
  spec.webview.label = spec.label;
  spec.webview.address = shell::PageAddress::app_page("index.html");
  spec.webview.devtools = false;
  return spec;
}

std::string content_security_policy() {
  // Scripts, styles and frames come only from the page's own origin. connect-src opens the command
  // channel in both its scheme form and its HTTP origin, so page calls can reach the shell.
  return std::string("default-src 'self'; script-src 'self'; style-src 'self'; "
                     "img-src 'self' data:; connect-src ") +
         std::string(shell::kCommandChannelScheme) + " " +
         std::string(shell::kCommandChannelHttpOrigin) +
         "; object-src 'none'; base-uri 'none'; frame-src 'none'";
}

shell::Json updater_settings() {
  // The keys happen to be in byte order, which is also the order the JSON
  // object keeps them in.
  return {
      {"endpoints", {std::string(build::kUpdateOrigin) + "/latest/{{target}}/{{arch}}"}},
      {"pubkey", build::kUpdaterPubkey},
      {"windows", {{"installMode", "passive"}}},
  };
}

shell::Icon default_window_icon() {
  return {kWindowIconPixels, kWindowIconSide, kWindowIconSide};
}

shell::AppContext build_context(PageAssets pages) {
  shell::AppContext context;
  context.identifier = kIdentifier;
  context.windows = {home_window_spec()};
  context.content_security_policy = content_security_policy();
  context.default_icon = default_window_icon();
  context.pages = std::make_shared<const PageAssets>(std::move(pages));
  context.permissions = std::make_shared<const shell::PermissionTable>(permission_table());
  return context;
}

}  // namespace plenovar
