#include "app/permission_table.h"

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app/folders.h"

namespace plenovar {

namespace {

using shell::CommandGrant;
using shell::UrlPattern;

UrlPattern pattern(const std::string& text) {
  auto parsed = UrlPattern::parse(text);
  if (!parsed) throw std::runtime_error(parsed.error());
  return *parsed;
}

CommandGrant local_window(std::string label) { return {std::nullopt, {std::move(label)}, {}}; }

CommandGrant remote_window(const UrlPattern& remote, std::string label) {
  return {remote, {std::move(label)}, {}};
}

// "ai-inline" is a webview inside the window "cloud", not a window, so the AI
// side is granted by webview label; the window "ai" has the webview "ai".
CommandGrant remote_ai_webviews(const UrlPattern& remote) { return {remote, {}, {"ai", "ai-inline"}}; }

}  // namespace

shell::PermissionTable permission_table() {
  const UrlPattern cloud = pattern(std::string(CLOUD_ORIGIN) + "/*");
  const UrlPattern office_server = pattern("http://127.0.0.1:8768/*");
  const UrlPattern local_ai = pattern("http://127.0.0.1:8767/");

  shell::PermissionTable table;

  auto& grants = table.grants;
  grants["action"] = {local_window("home")};
  grants["approval_command"] = {local_window("approval")};
  grants["runtime_command"] = {local_window("runtime")};
  grants["update_command"] = {local_window("updates")};
  // Granted on both origins whatever the office-local mode: each command
  // compares the caller with the home URL of the current mode itself.
  for (auto command : {"ai_reply", "desktop_action", "desktop_token", "kaipoke_request", "open_ai"})
    grants[command] = {remote_window(cloud, "cloud"), remote_window(office_server, "cloud")};
  grants["ai_request"] = {remote_ai_webviews(local_ai)};
  grants["resize_inline"] = {remote_ai_webviews(local_ai)};
  grants["inline_ai"] = {remote_ai_webviews(local_ai), remote_window(cloud, "cloud"),
                         remote_window(office_server, "cloud")};
  return table;
}

}  // namespace plenovar
