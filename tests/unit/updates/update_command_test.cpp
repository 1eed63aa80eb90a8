#include "updates/update_command.h"

#include <gtest/gtest.h>

#include "desktop_harness.h"
#include "updates/update_status.h"
#include "updates/updates_window.h"

namespace plenovar::updates {
namespace {

using Json = nlohmann::json;
using testing::DesktopHarness;

TEST(UpdateCommand, CallerActionsAndStatusRules) {
  DesktopHarness harness;
  harness.open_page("updates", "plenovar://localhost/updates.html");
  harness.open_page("runtime", "plenovar://localhost/runtime.html");
  // No updater can be built: a check fails with the one message.
  EXPECT_EQ(harness.call("update_command", {{"action", "status"}}, "updates"), Json(nullptr));
  EXPECT_EQ(harness.call("update_command", {{"action", "status"}}, "runtime").error(), kUpdatesWindowOnly);
  EXPECT_EQ(harness.call("update_command", {{"action", "nope"}}, "updates").error(), "未対応の操作です");
  auto checked = harness.call("update_command", {{"action", "check"}}, "updates");
  EXPECT_EQ(*checked, (Json{{"state", "error"}, {"message", kCheckFailed}, {"can_install", false}}));

  auto installing = harness.call("update_command", {{"action", "install"}}, "updates");
  EXPECT_EQ(installing.error(), kCheckFirst);
  EXPECT_EQ(update_status_reply(harness.app)["state"], "error");
  EXPECT_FALSE(harness.app.state<Updates>().update_busy.load());

  harness.app.state<Updates>().update_busy.store(true);
  EXPECT_EQ(harness.call("update_command", {{"action", "install"}}, "updates").error(), kUpdateBusy);
  EXPECT_EQ(harness.call("update_command", {{"action", "check"}}, "updates")->at("message"), kCheckFirst);
}

TEST(UpdateCommand, ProgressTexts) {
  EXPECT_EQ(download_progress_text(50, 0), "ダウンロード中 5000%");
  EXPECT_EQ(download_progress_text(1, 3), "ダウンロード中 33%");
  EXPECT_EQ(download_progress_text(UINT64_MAX, UINT64_MAX), "ダウンロード中 1%");
  EXPECT_EQ(download_progress_text(2'500'000, std::nullopt), "ダウンロード中 2 MB");
  EXPECT_EQ(download_progress_text(999'999, std::nullopt), "ダウンロード中 0 MB");
}

TEST(UpdatesWindow, OpensOnceThenShowsAndFocuses) {
  DesktopHarness harness;
  ASSERT_TRUE(open_updates_window(harness.app));
  auto window = harness.app.fake_window("updates");
  EXPECT_EQ(window->spec().title, "Plenovar — アプリの更新");
  EXPECT_FALSE(window->spec().resizable);
  EXPECT_EQ(window->spec().inner_size.width, 440.0);
  EXPECT_EQ(window->spec().inner_size.height, 300.0);
  ASSERT_TRUE(open_updates_window(harness.app));
  EXPECT_EQ(harness.app.created_windows().size(), 1u);
  EXPECT_EQ(window->operations(), (std::vector<std::string>{"show", "focus"}));
}

}  // namespace
}  // namespace plenovar::updates
