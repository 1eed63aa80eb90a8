/*
 * Two command handlers check who is calling and then hand an action word to run_desktop_action,
 * returning its message as a JSON string. `action` needs a caller window that require_home_screen
 * accepts; `desktop_action` needs a webview showing the cloud page and a word from
 * kCloudPageWords.
 */
#include "actions/action_commands.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "actions/desktop_actions.h"
#include "app/caller_checks.h"
#include "shell/command_args.h"

namespace plenovar {

namespace {

// The words the cloud page may ask for: exactly the buttons of its settings
// block.
constexpr std::array<std::string_view, 11> kCloudPageWords = {
    "codex",   "check",   "terminal",  "kaipoke-setup", "updates",     "browser",
    "kaipoke", "console", "configure", "ai-helper",     "mcp-register",
};

// A successful message becomes a JSON string for the page, and a failure keeps its message as the
// command's error.
Result<shell::Json> as_answer(Result<std::string> message) {
  if (!message) return fail(message.error());
  return shell::Json(*message);
}

}  // namespace

Result<shell::Json> action_command(const Services& services, shell::App& app,
                                   const shell::CommandCall& call) {
  if (!call.window) return fail(call.window.error());
  auto name = shell::required_arg<std::string>(call.args, "action", "name");
  if (!name) return fail(name.error());

  if (!*call.window) return fail(std::string(kScreenUnknown));
  if (auto home = require_home_screen(**call.window); !home) return fail(home.error());
  return as_answer(run_desktop_action(app, services, *name));
}

Result<shell::Json> desktop_action_command(const Services& services, shell::App& app,
                                           const shell::CommandCall& call) {
  auto name = shell::required_arg<std::string>(call.args, "desktop_action", "name");
  if (!name) return fail(name.error());

  if (!call.webview) return fail(std::string(kScreenUnknown));
  auto url = call.webview->url();
  if (!url) return fail(std::string(kScreenUnknown));
  // The list leaves out "cloud" and "guide", which run_desktop_action also runs, so the cloud page
  // cannot ask for them. An unlisted word fails with the same message as a wrong page, so the
  // caller is not told which test failed.
  bool known_word = std::ranges::find(kCloudPageWords, *name) != kCloudPageWords.end();
  if (!is_cloud_page(call.webview->label(), *url, services.home_url()) || !known_word)
    return fail("この画面からは実行できません");
  return as_answer(run_desktop_action(app, services, *name));
}

}  // namespace plenovar
