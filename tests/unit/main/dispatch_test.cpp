/*
 * Tests the command dispatcher through DesktopHarness calls, each made as if from a labelled page
 * at a given URL. A name must match exactly, and argument errors are reported before any check of
 * the caller. A caller window holding several webviews, an unreadable URL, or a URL that is not
 * the home screen or the cloud page each get their own answer. The harness launcher records
 * spawned specs and words, so an empty record shows that a refused call started nothing. It also
 * covers allow_app_pages, and checks that commands whose state is poisoned still answer with an
 * error.
 */
#include "main/dispatch.h"

#include <gtest/gtest.h>

#include "app/caller_checks.h"
#include "app/folders.h"
#include "app/managed_states.h"
#include "desktop_harness.h"
#include "shell/command_args.h"

namespace plenovar {
namespace {

using testing::DesktopHarness;
using Json = nlohmann::json;

const std::string kCloudHome = std::string(CLOUD_ORIGIN);
// kStarted is the answer to a successful launch. kNotHere refuses desktop_action, and kHomeOnly
// refuses action.
const std::string kStarted = "起動しました。開いた画面で続けてください";
const std::string kNotHere = "この画面からは実行できません";
const std::string kHomeOnly = "ローカルのホーム画面から実行してください";

// Names that differ by case, by a trailing space or by extra letters, and the empty name, all get
// "command X not found", and nothing is launched.
TEST(Dispatch, TakesOnlyItsOwnNamesExactly) {
  DesktopHarness h;
  h.open_page("cloud", kCloudHome + "/ui/");
  for (const char* name : {"Desktop_action", "desktop_action ", "desktop_actions", "DESKTOP_TOKEN",
                           "Kaipoke_request", "approval_command ", "Open_ai", "inline_ai_", ""}) {
    auto answer = h.call(name, {{"name", "console"}}, "cloud");
    ASSERT_FALSE(answer) << name;
    EXPECT_EQ(answer.error(), "command " + std::string(name) + " not found");
  }
  EXPECT_TRUE(h.launcher->specs().empty());
}

// The caller is an outside site, which any caller check would refuse, so each expected argument
// error shows that parsing came first. The type wording is the one the nlohmann JSON library
// reports.
TEST(Dispatch, ArgumentErrorsComeBeforeAnyCheck) {
  DesktopHarness h;
  h.open_page("elsewhere", "https://example.org/");
  struct Case {
    const char* command;
    Json args;
    std::string error;
  };
  const Case cases[] = {
      {"desktop_action", Json::object(), shell::missing_key_error("desktop_action", "name")},
      {"desktop_action", {{"name", 5}},
       shell::invalid_argument_error("desktop_action", "name", "type must be a string, but is number")},
      {"desktop_action", {{"name", nullptr}},
       shell::invalid_argument_error("desktop_action", "name", "type must be a string, but is null")},
      {"action", Json::object(), shell::missing_key_error("action", "name")},
      {"action", {{"name", true}},
       shell::invalid_argument_error("action", "name", "type must be a string, but is boolean")},
      {"open_ai", Json::object(), shell::missing_key_error("open_ai", "date")},
      {"open_ai", {{"date", 20250401}},
       shell::invalid_argument_error("open_ai", "date", "type must be a string, but is number")},
      {"inline_ai", {{"date", "2025-04-01"}}, shell::missing_key_error("inline_ai", "open")},
      {"inline_ai", {{"open", "yes"}, {"date", "2025-04-01"}},
       shell::invalid_argument_error("inline_ai", "open", "type must be a boolean, but is string")},
      {"inline_ai", {{"open", false}}, shell::missing_key_error("inline_ai", "date")},
      {"inline_ai", {{"open", false}, {"date", "2025-04-01"}, {"menu", 1}},
       shell::invalid_argument_error("inline_ai", "menu", "type must be a boolean, but is number")},
      {"resize_inline", Json::object(), shell::missing_key_error("resize_inline", "width")},
      {"resize_inline", {{"width", "500"}},
       shell::invalid_argument_error("resize_inline", "width", "type must be a number, but is string")},
  };
  for (const auto& c : cases) {
    auto answer = h.call(c.command, c.args, "elsewhere");
    ASSERT_FALSE(answer) << c.command << " " << c.args.dump();
    EXPECT_EQ(answer.error(), c.error);
  }
}

// A second child webview in the home window makes the dispatcher answer with the window error, and
// nothing is launched.
TEST(Dispatch, CallingWindowErrorIsTheAnswer) {
  DesktopHarness h;
  h.open_page("home", "plenovar://localhost/index.html");
  auto window = h.app.fake_window("home");
  shell::ChildWebviewSpec extra;
  extra.webview.label = "extra";
  ASSERT_TRUE(window->add_child_webview(extra));
  auto answer = h.call("action", {{"name", "browser"}}, "home");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "window `home` holds several webviews");
  EXPECT_TRUE(h.launcher->specs().empty());
}

TEST(Dispatch, ActionRunsOnlyFromTheHomeScreen) {
  struct Case {
    const char* label;
    const char* url;
    bool passes;
  };
  const Case cases[] = {
      {"home", "plenovar://localhost/index.html", true},
      {"home", "plenovar://localhost/deep/page.html?x=[1]#y|z", true},
      {"home", "plenovar://localhost:8080/deep/page.html?x#y", false},
      {"home", "http://plenovar.localhost/index.html", false},
      {"home", "http://plenovar.localhost:8080/index.html", false},
      {"home", "https://plenovar.localhost/index.html", false},
      {"home", "http://127.0.0.1/index.html", false},
      {"home", "plenovar://elsewhere/index.html", false},
      {"approval", "plenovar://localhost/approval.html", false},
  };
  for (const auto& c : cases) {
    DesktopHarness h;
    h.open_page(c.label, c.url);
    auto answer = h.call("action", {{"name", "browser"}}, c.label);
    if (c.passes) {
      ASSERT_TRUE(answer) << c.url << ": " << answer.error();
      EXPECT_EQ(*answer, kStarted);
    } else {
      ASSERT_FALSE(answer) << c.label << " " << c.url;
      EXPECT_EQ(answer.error(), kHomeOnly);
      EXPECT_TRUE(h.launcher->specs().empty());
    }
  }
}

TEST(Dispatch, ActionAndDesktopActionNeedAReadableUrl) {
  DesktopHarness h;
  // open_page returns the webview, and fail_url makes its URL unreadable. Both commands answer
  // with the same message rather than the refusal text.
  h.open_page("home", "plenovar://localhost/index.html")->fail_url("gone");
  h.open_page("cloud", kCloudHome + "/ui/")->fail_url("gone");
  EXPECT_EQ(h.call("action", {{"name", "browser"}}, "home").error(), "画面を確認できません");
  EXPECT_EQ(h.call("desktop_action", {{"name", "browser"}}, "cloud").error(), "画面を確認できません");
}

// action hands any known word to the launcher and answers an unknown one with its own message.
// desktop_action refuses words outside its list with kNotHere, so after the refused calls only
// "guide" has been launched. The eleven words are the nine in the loop plus configure and updates.
TEST(Dispatch, ActionPassesAnyWordOnWhileDesktopActionKeepsToElevenWords) {
  DesktopHarness h;
  h.open_page("home", "plenovar://localhost/index.html");
  h.open_page("cloud", kCloudHome + "/ui/#/month");
  EXPECT_EQ(h.call("action", {{"name", "guide"}}, "home").value(), kStarted);
  EXPECT_EQ(h.call("action", {{"name", "nothing"}}, "home").error(), "未対応の操作です");
  EXPECT_EQ(h.call("desktop_action", {{"name", "guide"}}, "cloud").error(), kNotHere);
  EXPECT_EQ(h.call("desktop_action", {{"name", "cloud"}}, "cloud").error(), kNotHere);
  EXPECT_EQ(h.call("desktop_action", {{"name", "local-server"}}, "cloud").error(), kNotHere);
  EXPECT_EQ(h.launcher->words(), std::vector<std::string>{"guide"});
  for (const char* word : {"codex", "check", "terminal", "kaipoke-setup", "browser", "console",
                           "ai-helper", "mcp-register", "kaipoke"})
    EXPECT_EQ(h.call("desktop_action", {{"name", word}}, "cloud").value(), kStarted) << word;
  // The reconnect panel's sign-in and its update button.
  h.launcher->on_spawn([](const platform::ProcessSpec&, testing::ChildControl& child) { child.exit_code = 1; });
  EXPECT_EQ(h.call("desktop_action", {{"name", "configure"}}, "cloud").value(),
            "ブラウザーでGoogleログインしてください。接続後、アプリへ自動で戻ります");
  // updates opens the "updates" window instead of launching a word, which is why the last word
  // stays "configure".
  EXPECT_EQ(h.call("desktop_action", {{"name", "updates"}}, "cloud").value(), "更新画面を開きました");
  EXPECT_TRUE(h.app.get_window("updates"));
  // configure's launch runs on a background thread, so the threads are joined before its word is
  // checked.
  h.join_threads();
  EXPECT_EQ(h.launcher->words().back(), "configure");
}

// desktop_action needs the "cloud" label, https and the cloud origin with no port. Path, query and
// fragment never matter.
TEST(Dispatch, DesktopActionOnlyFromTheCloudPage) {
  struct Case {
    const char* label;
    std::string url;
    bool passes;
  };
  const Case cases[] = {
      {"cloud", kCloudHome + "/ui/#/month", true},
      {"cloud", kCloudHome + "/other/path?q=1#x", true},
      {"cloud", kCloudHome + "/", true},
      // Path, query and fragment never keep the page out, whatever they hold.
      {"cloud", kCloudHome, true},
      {"cloud", kCloudHome + "/ui/?q=a|b&ids=[1]&p=100%#/d={%22a%22:1}/a^b", true},
      {"cloud", kCloudHome + "/ui/#/d={\"a\":1}", true},
      {"cloud", "http://" + kCloudHome.substr(8) + "/ui/", false},
      {"cloud", kCloudHome + ":8443/ui/", false},
      {"cloud", "http://127.0.0.1:8768/ui/", false},
      {"ai", kCloudHome + "/ui/", false},
      {"cloud", "about:blank", false},
  };
  for (const auto& c : cases) {
    DesktopHarness h;
    h.open_page(c.label, c.url);
    auto answer = h.call("desktop_action", {{"name", "console"}}, c.label);
    if (c.passes) {
      // value_or turns a refusal into readable text in the failure message instead of throwing.
      EXPECT_EQ(answer.value_or("refused"), kStarted) << c.url;
    } else {
      ASSERT_FALSE(answer) << c.label << " " << c.url;
      EXPECT_EQ(answer.error(), kNotHere) << c.label << " " << c.url;
      EXPECT_TRUE(h.launcher->specs().empty());
    }
  }
}

TEST(Dispatch, OfficeLocalMovesTheCloudPageToTheOfficeServer) {
  // In office-local mode the cloud page is accepted only at the office server origin.
  DesktopHarness h(/*office_local=*/true);
  h.open_page("cloud", "http://127.0.0.1:8768/ui/#/month");
  EXPECT_EQ(h.call("desktop_action", {{"name", "console"}}, "cloud").value(), kStarted);
}

TEST(CallerChecks, AllowAppPagesOnlyLetsEmbeddedPagesLoad) {
  EXPECT_TRUE(allow_app_pages("plenovar://localhost/runtime.html"));
  EXPECT_TRUE(allow_app_pages("plenovar://localhost/updates.html?x=%#y^z"));
  for (const char* url : {"https://example.org/", "http://127.0.0.1:8768/ui/", "http://localhost/",
                          "http://plenovar.localhost/updates.html", "http://plenovar.localhost:41234/",
                          "plenovar://localhost:1234/runtime.html", "https://plenovar.localhost/",
                          "file:///etc/passwd", "about:blank", ""})
    EXPECT_FALSE(allow_app_pages(url)) << url;
}

// A broken invariant (here a poisoned state) ends the command, on the main
// thread or in a task, and the page still gets an answer.
TEST(Dispatch, ACommandThatBreaksAnInvariantIsStillAnswered) {
  DesktopHarness h;
  h.open_page("runtime", "plenovar://localhost/runtime.html");
  h.open_page("updates", "plenovar://localhost/updates.html");
  // poison() leaves each state's lock poisoned, so the command fails while taking it. Both calls
  // must still come back as errors that start with "task failed: poisoned lock".
  h.app.state<Runtime>().status.poison();
  h.app.state<Updates>().last_status.poison();
  auto runtime = h.call("runtime_command", {{"action", "status"}}, "runtime");
  ASSERT_FALSE(runtime);
  EXPECT_TRUE(runtime.error().starts_with("task failed: poisoned lock")) << runtime.error();
  auto updates = h.call("update_command", {{"action", "status"}}, "updates");
  ASSERT_FALSE(updates);
  EXPECT_TRUE(updates.error().starts_with("task failed: poisoned lock")) << updates.error();
}

}  // namespace
}  // namespace plenovar
