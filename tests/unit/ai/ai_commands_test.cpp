/*
 * Tests the open_ai, inline_ai and resize_inline commands through a DesktopHarness whose windows
 * and webviews are fakes that record operations, scripts, navigations and bounds. Each test calls
 * a command with the label of the calling view, then checks the error text or the recorded effects
 * along with the shared states AiPage, InlinePage, InlineOpen and InlineWidth. Page loads are fed
 * in by hand through on_ai_page_load and on_inline_page_load. A Finished event marks a view
 * loaded, so a later opening only posts a date message. A Started event makes the next opening
 * navigate to a fresh address instead. Poisoned locks show which failures stop a command.
 */
#include "ai/ai_commands.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ai/ai_views.h"
#include "ai/inline_layout.h"
#include "app/folders.h"
#include "app/origin_bound_script.h"
#include "app/managed_states.h"
#include "desktop_harness.h"
#include "main/window_events.h"
#include "shell/command_args.h"

namespace plenovar {
namespace {

using testing::DesktopHarness;
using testing::FakeWebview;
using Json = nlohmann::json;

const std::string kCloud = std::string(CLOUD_ORIGIN);
const std::string kLocalAi = "http://127.0.0.1:8767/";
const std::string kDate = "2025-04-01";
const std::string kCheckDate = "日付を確認してください";
const std::string kCannotOpen = "AI画面を開けません";
const std::string kFromMain = "本体から操作してください";
const std::string kFromAiView = "AI画面から操作してください";
// The account-menu click that a closing with menu set to true runs in the cloud page, bound to the
// cloud origin.
const std::string kMenuClick =
    bound_to_origin(CLOUD_ORIGIN, "document.querySelector('#account-trigger')?.click()");

// The date message, bound to the local AI page's origin.
std::string date_message_for(std::string_view date) {
  // The message text is built for the cloud origin and then bound to the local AI origin, matching
  // the script expected in the AI window or panel.
  return bound_to_origin(LOCAL_AI_ORIGIN, date_message(CLOUD_ORIGIN, date));
}

// Reads the guarded value under its lock; the tests also call it on a poisoned guard.
bool flag(Guarded<bool>& guarded) { return *guarded.lock(); }

class AiCommandsTest : public ::testing::Test {
 protected:
  AiCommandsTest() {
    // Every test starts with a cloud page on the month view in a window 1000 wide, the width the
    // panel layout numbers below are worked from.
    cloud_page = h.open_page("cloud", kCloud + "/ui/#/month");
    h.app.fake_window("cloud")->set_inner_size({1000, 700});
  }
  Result<Json> open_ai(Json args, const std::string& label = "cloud") {
    return h.call("open_ai", std::move(args), label);
  }
  Result<Json> inline_ai(Json args, const std::string& label = "cloud") {
    return h.call("inline_ai", std::move(args), label);
  }
  // The panel as it is after an opening whose page finished loading.
  std::shared_ptr<FakeWebview> loaded_panel() {
    EXPECT_TRUE(inline_ai({{"open", true}, {"date", kDate}}));
    auto panel = h.app.fake_webview("ai-inline");
    // Sets the fake's reported URL to the address the panel was built with, before the Finished
    // event for that address marks the panel loaded.
    panel->set_url(*panel->url());
    on_inline_page_load(h.app, shell::PageLoadEvent::Finished, *panel->url());
    return panel;
  }
  bool open_state() { return *h.app.state<InlineOpen>().open.lock(); }

  DesktopHarness h;
  std::shared_ptr<FakeWebview> cloud_page;
};

TEST_F(AiCommandsTest, OpenAiCallerAndDateChecks) {
  h.open_page("home", kCloud + "/ui/");
  h.open_page("ai", kLocalAi);
  // Only the cloud label on a cloud-origin page may open the AI window; the office server address
  // counts as another page when the harness is not office-local.
  EXPECT_EQ(open_ai({{"date", kDate}}, "home").error(), "本番画面から開いてください");
  EXPECT_EQ(open_ai({{"date", kDate}}, "ai").error(), "本番画面から開いてください");
  cloud_page->set_url("http://127.0.0.1:8768/ui/");
  EXPECT_EQ(open_ai({{"date", kDate}}).error(), "本番画面から開いてください");
  cloud_page->fail_url("gone");
  // An unreadable caller URL gives its own message rather than the URL error text.
  EXPECT_EQ(open_ai({{"date", kDate}}).error(), "画面を確認できません");
  cloud_page->set_url(kCloud + "/ui/?x#/day/2025-04-01");
  // A query and a day fragment on the caller page pass, but a month written without its leading
  // zero is rejected.
  EXPECT_EQ(open_ai({{"date", "2025-4-01"}}).error(), kCheckDate);
}

TEST_F(AiCommandsTest, OpenAiBuildsTheWindowOnce) {
  *h.app.state<AiPage>().shows_local_page.lock() = true;
  ASSERT_EQ(open_ai({{"date", kDate}}), Json(nullptr));
  auto ai = h.app.fake_window("ai");
  ASSERT_TRUE(ai);
  // Only the start of the address is compared, because the session value differs with each
  // opening.
  EXPECT_TRUE(ai->spec().webview.address.value.starts_with(kLocalAi + "#date=2025-04-01&session="));
  EXPECT_FALSE(flag(h.app.state<AiPage>().shows_local_page));
  EXPECT_TRUE(ai->operations().empty()) << "built visible, nothing further";
}

TEST_F(AiCommandsTest, OpenAiCannotBuild) {
  h.app.fail_create_window("no");
  EXPECT_EQ(open_ai({{"date", kDate}}).error(), kCannotOpen);
}

TEST_F(AiCommandsTest, OpenAiOnAnExistingWindow) {
  ASSERT_TRUE(open_ai({{"date", kDate}}));
  auto ai = h.app.fake_window("ai");
  auto view = h.app.fake_webview("ai");
  // Marking the page loaded for its current address decides which branch each later opening takes.
  on_ai_page_load(h.app, shell::PageLoadEvent::Finished, *view->url());

  // Visible and loaded: only unminimize and focus.
  ASSERT_TRUE(open_ai({{"date", "2025-05-01"}}));
  EXPECT_TRUE(view->scripts().empty());
  EXPECT_TRUE(view->navigations().empty());
  EXPECT_EQ(ai->operations(), (std::vector<std::string>{"unminimize", "focus"}));

  // Closed by the user, hence hidden, and loaded: the date message, then
  // shown again.
  h.app.set_window_event_handler(handle_window_event);
  ASSERT_TRUE(ai->close());
  ASSERT_TRUE(open_ai({{"date", "2025-05-02"}}));
  EXPECT_EQ(view->scripts(), std::vector<std::string>{date_message_for("2025-05-02")});
  EXPECT_TRUE(view->navigations().empty());
  // Operations accumulate over the test, so the first unminimize and focus pair comes from the
  // earlier visible opening.
  EXPECT_EQ(ai->operations(),
            (std::vector<std::string>{"unminimize", "focus", "close", "hide", "show", "unminimize", "focus"}));

  // Still loading: a new address with a new session.
  on_ai_page_load(h.app, shell::PageLoadEvent::Started, *view->url());
  // Kept to prove the navigation goes to an address with a new session, not back to the old one.
  auto before = *view->url();
  ASSERT_TRUE(open_ai({{"date", "2025-05-03"}}));
  ASSERT_EQ(view->navigations().size(), 1u);
  EXPECT_TRUE(view->navigations()[0].starts_with(kLocalAi + "#date=2025-05-03&session="));
  EXPECT_NE(view->navigations()[0], before);

  // A poisoned flag counts as not loaded and stays as it was.
  on_ai_page_load(h.app, shell::PageLoadEvent::Finished, *view->url());
  // The Finished event has just marked the page loaded, yet poisoning the flag makes the opening
  // navigate again, the second navigation in total.
  h.app.state<AiPage>().shows_local_page.poison();
  ASSERT_TRUE(open_ai({{"date", kDate}}));
  EXPECT_EQ(view->navigations().size(), 2u);
  EXPECT_TRUE(flag(h.app.state<AiPage>().shows_local_page));
}

TEST_F(AiCommandsTest, OpenAiFailures) {
  ASSERT_TRUE(open_ai({{"date", kDate}}));
  auto ai = h.app.fake_window("ai");
  // Visibility, show and unminimize failing are ignored; the focus is not.
  ai->fail_operations("window broken");
  EXPECT_EQ(open_ai({{"date", kDate}}).error(), kCannotOpen);
  // A failing webview also ends in the same cannot-open message.
  h.app.fake_webview("ai")->fail_operations("view broken");
  EXPECT_EQ(open_ai({{"date", kDate}}).error(), kCannotOpen);
}

TEST_F(AiCommandsTest, InlineAiCallerChecks) {
  cloud_page->fail_url("url unreadable");
  // Unlike open_ai, inline_ai passes the URL error text through unchanged.
  EXPECT_EQ(inline_ai({{"open", true}, {"date", kDate}}).error(), "url unreadable");
  cloud_page->set_url(kCloud + "/ui/#/month");

  auto panel = loaded_panel();
  // The panel may close itself but never open.
  EXPECT_EQ(inline_ai({{"open", true}, {"date", kDate}}, "ai-inline").error(), kFromMain);
  // A panel on another path of the local AI server is refused even for closing, and so is the
  // separate ai window.
  panel->set_url("http://127.0.0.1:8767/chat");
  EXPECT_EQ(inline_ai({{"open", false}, {"date", kDate}}, "ai-inline").error(), kFromMain);
  h.open_page("ai", kLocalAi);
  EXPECT_EQ(inline_ai({{"open", false}, {"date", kDate}}, "ai").error(), kFromMain);

  // A bad date also when closing, and the panel stays open.
  panel->set_url(kLocalAi + "#embedded=1");
  // The date check runs before any state is written, which keeps InlineOpen true after the refused
  // close.
  EXPECT_EQ(inline_ai({{"open", false}, {"date", "2025-4-1"}}, "ai-inline").error(), kCheckDate);
  EXPECT_TRUE(open_state());
  EXPECT_TRUE(panel->visible());
}

TEST_F(AiCommandsTest, FirstOpeningAddsThePanelAndLaysItOut) {
  *h.app.state<InlinePage>().shows_local_page.lock() = true;
  ASSERT_EQ(inline_ai({{"open", true}, {"date", kDate}}), Json(nullptr));
  auto panel = h.app.fake_webview("ai-inline");
  ASSERT_TRUE(panel);
  EXPECT_EQ(panel->window_label(), "cloud");
  EXPECT_TRUE(panel->spec().address.value.starts_with(kLocalAi + "#date=2025-04-01&session="));
  EXPECT_TRUE(panel->spec().address.value.ends_with("&embedded=1"));
  EXPECT_FALSE(flag(h.app.state<InlinePage>().shows_local_page));
  EXPECT_TRUE(open_state());
  // With the default stored width of 480 and the cloud window 1000 wide, the panel sits at x =
  // 1000 - 480 = 520 and the cloud page shrinks to the remaining 520.
  auto bounds = *panel->bounds();
  EXPECT_DOUBLE_EQ(bounds.x, 520);
  EXPECT_DOUBLE_EQ(bounds.width, 480);
  EXPECT_DOUBLE_EQ(cloud_page->bounds()->width, 520);
  EXPECT_TRUE(panel->visible());
}

TEST_F(AiCommandsTest, AddingThePanelFails) {
  // When the cloud window refuses the child webview, its error text is returned and the open state
  // is not set.
  h.app.fake_window("cloud")->fail_child_webviews("child refused");
  EXPECT_EQ(inline_ai({{"open", true}, {"date", kDate}}).error(), "child refused");
  EXPECT_FALSE(open_state());
}

TEST_F(AiCommandsTest, ReopeningAndClosing) {
  auto panel = loaded_panel();
  // Already open and loaded: nothing posted, laid out again.
  ASSERT_TRUE(inline_ai({{"open", true}, {"date", "2025-06-01"}, {"menu", true}}));
  EXPECT_TRUE(panel->scripts().empty());
  EXPECT_TRUE(cloud_page->scripts().empty()) << "menu counts only when closing";

  // Closing from the panel with the menu: hidden at the right edge, then the
  // account menu is asked for.
  ASSERT_TRUE(inline_ai({{"open", false}, {"date", kDate}, {"menu", true}}, "ai-inline"));
  EXPECT_FALSE(open_state());
  EXPECT_FALSE(panel->visible());
  // Closing parks the hidden panel at x equal to the window width, 1000, and gives the cloud page
  // its full width back.
  EXPECT_DOUBLE_EQ(panel->bounds()->x, 1000);
  EXPECT_DOUBLE_EQ(cloud_page->bounds()->width, 1000);
  EXPECT_EQ(cloud_page->scripts(), std::vector<std::string>{kMenuClick});

  // Closing with menu null clicks nothing.
  ASSERT_TRUE(inline_ai({{"open", false}, {"date", kDate}, {"menu", nullptr}}));
  // Still one script, the click from the earlier closing.
  EXPECT_EQ(cloud_page->scripts().size(), 1u);

  // Reopening a closed, loaded panel posts the new date and keeps the page.
  ASSERT_TRUE(inline_ai({{"open", true}, {"date", "2025-07-01"}}));
  EXPECT_EQ(panel->scripts(), std::vector<std::string>{date_message_for("2025-07-01")});
  EXPECT_TRUE(panel->navigations().empty());
  EXPECT_TRUE(panel->visible());
}

TEST_F(AiCommandsTest, APanelStillLoadingIsNavigatedAfresh) {
  auto panel = loaded_panel();
  // A Started event after the page loaded makes the panel count as loading again.
  on_inline_page_load(h.app, shell::PageLoadEvent::Started, *panel->url());
  ASSERT_TRUE(inline_ai({{"open", true}, {"date", "2025-08-01"}}));
  ASSERT_EQ(panel->navigations().size(), 1u);
  EXPECT_TRUE(panel->navigations()[0].starts_with(kLocalAi + "#date=2025-08-01&session="));
  EXPECT_TRUE(panel->navigations()[0].ends_with("&embedded=1"));

  // A refused navigation maps to the generic cannot-open message rather than the webview's error
  // text.
  panel->fail_operations("navigation refused");
  EXPECT_EQ(inline_ai({{"open", true}, {"date", kDate}}).error(), kCannotOpen);
}

TEST_F(AiCommandsTest, InlineAiPoisonedLocks) {
  loaded_panel();
  h.app.state<InlineWidth>().width.poison();
  // The open state is already written when the layout meets the poisoned width.
  ASSERT_TRUE(inline_ai({{"open", false}, {"date", kDate}}));
  EXPECT_EQ(inline_ai({{"open", true}, {"date", kDate}}).error(), std::string(kPoisonedLock));
  EXPECT_TRUE(open_state());
  // A poisoned open state makes even a closing fail with the lock error.
  h.app.state<InlineOpen>().open.poison();
  EXPECT_EQ(inline_ai({{"open", false}, {"date", kDate}}).error(), std::string(kPoisonedLock));
}

TEST_F(AiCommandsTest, ResizeInlineChecks) {
  h.open_page("ai", kLocalAi);
  // Only the ai-inline panel on the plain local AI page may resize; every other caller gets the
  // same message.
  EXPECT_EQ(h.call("resize_inline", {{"width", 500}}, "ai").error(), kFromAiView);
  // The label is tested before the URL is read.
  cloud_page->fail_url("unreadable");
  EXPECT_EQ(h.call("resize_inline", {{"width", 500}}, "cloud").error(), kFromAiView);
  cloud_page->set_url(kCloud + "/ui/");

  auto panel = loaded_panel();
  // For the panel itself, an unreadable URL passes its error text through.
  panel->fail_url("panel url unreadable");
  EXPECT_EQ(h.call("resize_inline", {{"width", 500}}, "ai-inline").error(), "panel url unreadable");
  panel->set_url("http://127.0.0.1:8767/chat");
  EXPECT_EQ(h.call("resize_inline", {{"width", 500}}, "ai-inline").error(), kFromAiView);
  panel->set_url(kLocalAi);
  // A NaN or infinite width is refused with the same message as a wrong caller, and the stored
  // width stays at its default of 480.
  for (double bad : {std::nan(""), std::numeric_limits<double>::infinity()})
    EXPECT_EQ(h.call("resize_inline", {{"width", bad}}, "ai-inline").error(), kFromAiView);
  EXPECT_DOUBLE_EQ(*h.app.state<InlineWidth>().width.lock(), 480.0);
}

TEST_F(AiCommandsTest, ResizeInlineStoresAndLaysOut) {
  auto panel = loaded_panel();
  // A window 2200 wide leaves room for every case below.
  h.app.fake_window("cloud")->set_inner_size({2200, 900});
  // Requested widths are clamped: 100 is raised to 320, 5000 is cut to 1600 and 700.5 is kept as
  // it is. Each is laid out at x = 2200 minus the stored width.
  const std::pair<double, double> cases[] = {{100, 320}, {5000, 1600}, {700.5, 700.5}};
  for (auto [asked, stored] : cases) {
    ASSERT_EQ(h.call("resize_inline", {{"width", asked}}, "ai-inline"), Json(nullptr)) << asked;
    EXPECT_DOUBLE_EQ(*h.app.state<InlineWidth>().width.lock(), stored);
    EXPECT_DOUBLE_EQ(panel->bounds()->width, stored);
    EXPECT_DOUBLE_EQ(panel->bounds()->x, 2200 - stored);
  }
  // A failing layout keeps the stored width.
  h.app.fake_window("cloud")->fail_operations("size unknown");
  EXPECT_EQ(h.call("resize_inline", {{"width", 900}}, "ai-inline").error(), "size unknown");
  EXPECT_DOUBLE_EQ(*h.app.state<InlineWidth>().width.lock(), 900);

  // A poisoned width makes resize fail with the lock error.
  h.app.state<InlineWidth>().width.poison();
  EXPECT_EQ(h.call("resize_inline", {{"width", 600}}, "ai-inline").error(), std::string(kPoisonedLock));
}

}  // namespace
}  // namespace plenovar
