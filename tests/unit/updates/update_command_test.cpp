/*
 * Tests update_command as the updates window uses it, along with its helpers. It checks which page
 * may call it, the busy flag that allows one check or install at a time, and the pending update
 * that an install needs. It also pins the progress text and the window's settings. DesktopHarness
 * supplies the app, pages and services, and make_updater is replaced so that it throws or points
 * at a local TLS server. A successful install downloads the stored update, checks the signature's
 * release comment, replaces the files and restarts the app.
 */
#include "updates/update_command.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "desktop_harness.h"
#include "test_http_server.h"
#include "update_fixture.h"
#include "updates/product_updater.h"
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
  // can_install is false because no update is stored.
  EXPECT_EQ(*checked, (Json{{"state", "error"}, {"message", kCheckFailed}, {"can_install", false}}));

  // Install with nothing stored is refused with kCheckFirst, and it records an error status and
  // releases the flag.
  auto installing = harness.call("update_command", {{"action", "install"}}, "updates");
  EXPECT_EQ(installing.error(), kCheckFirst);
  EXPECT_EQ(update_status_reply(harness.app)["state"], "error");
  EXPECT_FALSE(harness.app.state<Updates>().update_busy.load());

  // With the flag already held, install is refused with kUpdateBusy. A check does not return an
  // error; its reply's message is kCheckFirst here.
  harness.app.state<Updates>().update_busy.store(true);
  EXPECT_EQ(harness.call("update_command", {{"action", "install"}}, "updates").error(), kUpdateBusy);
  EXPECT_EQ(harness.call("update_command", {{"action", "check"}}, "updates")->at("message"), kCheckFirst);
}

// Only the versions, URL and signature are filled; 0.3.26 to 0.4.0 matches the fixtures' updater
// settings.
platform::updater::Update offered_update(std::string url, std::string signature) {
  platform::updater::Update update;
  update.current_version = "0.3.26";
  update.version = "0.4.0";
  update.download_url = std::move(url);
  update.signature = std::move(signature);
  return update;
}

// Replaces any pending update under its lock; install reads the update from here.
void store_update(shell::App& app, platform::updater::Update update) {
  *app.state<Updates>().pending_update.lock() = std::move(update);
}

// Each way out must clear the flag: a make_updater that throws, a download from port 1 on the
// loopback address, and a poisoned last_status. Only a restart keeps the flag, as the install test
// shows.
TEST(UpdateCommand, TheBusyFlagIsReleasedOnEveryWayOutButARestart) {
  DesktopHarness harness;
  harness.open_page("updates", "plenovar://localhost/updates.html");
  auto& busy = harness.app.state<Updates>().update_busy;
  harness.services.make_updater = [](std::chrono::milliseconds) -> Result<platform::updater::Updater> {
    throw std::runtime_error("the updater broke");
  };
  EXPECT_EQ(*harness.call("update_command", {{"action", "check"}}, "updates"),
            (Json{{"state", "error"}, {"message", kCheckFailed}, {"can_install", false}}));
  EXPECT_FALSE(busy.load());

  store_update(harness.app, offered_update("https://127.0.0.1:1/pkg", "c2ln"));
  EXPECT_EQ(harness.call("update_command", {{"action", "install"}}, "updates").error(), kDownloadFailed);
  EXPECT_EQ(update_status_reply(harness.app)["message"], kDownloadFailed);
  EXPECT_FALSE(busy.load());

  // A poisoned status ends the operation, but not the next one's chance.
  harness.app.state<Updates>().last_status.poison();
  // update_command is called directly here, so the test sees the thrown runtime_error.
  auto window = harness.app.get_window("updates");
  for (const char* action : {"check", "install"}) {
    EXPECT_THROW((void)update_command(*window, harness.app, harness.services, action), std::runtime_error)
        << action;
    EXPECT_FALSE(busy.load()) << action;
  }
}

// The install folder of the harness holds this build's program and kit; the
// update server offers a package of a new program and kit.
struct InstallFixture {
  // The install folder starts with the old program and old lock only. The updater points at the
  // local server and may touch only the program and kit.
  InstallFixture() {
    harness.open_page("updates", "plenovar://localhost/updates.html");
    harness.install.write("plenovar-cloud", testing::this_platform_program());
    harness.install.write("kit/runtime.lock.json", "old lock");
    harness.services.make_updater = [this](std::chrono::milliseconds timeout) {
      platform::updater::UpdaterSettings settings;
      settings.endpoint = server.url("/latest/{{target}}/{{arch}}");
      settings.pubkey = testing::test_pubkey();
      settings.current_version = "0.3.26";
      settings.target = "linux";
      settings.arch = "x86_64";
      settings.extra_ca_file = testing::test_ca_file();
      add_product_rules(settings, {harness.install.path(), "plenovar-cloud", {"plenovar-cloud", "kit"}});
      return platform::updater::Updater::build(std::move(settings), timeout);
    };
  }

  // Runs the install action as the updates window would.
  Result<std::optional<Json>> install() {
    return update_command(*harness.app.get_window("updates"), harness.app, harness.services, "install");
  }
  std::string installed(std::string_view name) const { return testing::file_bytes(harness.install.path() / name); }

  DesktopHarness harness;
  std::string package = testing::zip_of({{"plenovar-cloud", testing::second_program(), true, 0100755},
                                         {"kit/launcher.py", "new kit"},
                                         {"kit/runtime.lock.json", "new lock"}});
  // The server is declared after package, whose bytes it is given when it is built.
  testing::TestHttpServer server{testing::serve_bytes(package), testing::test_tls_files()};
};

// Three signatures cover the right bytes with the wrong release comment: another target, the older
// 0.3.20, and 0.4.1, which is not the stored 0.4.0.
TEST(UpdateInstall, RefusesAPackageSignedAsAnotherReleaseThenInstallsAndRestarts) {
  InstallFixture f;
  for (const auto& comment : {testing::release_comment("0.4.0", "windows-x86_64"),
                              testing::release_comment("0.3.20"), testing::release_comment("0.4.1")}) {
    store_update(f.harness.app, offered_update(f.server.url("/pkg"), testing::minisign(f.package, comment)));
    auto refused = f.install();
    ASSERT_FALSE(refused) << comment;
    // Each refusal reports kDownloadFailed, keeps can_install true because the update is still
    // stored, leaves the program unchanged and clears the flag.
    EXPECT_EQ(refused.error(), kDownloadFailed);
    EXPECT_EQ(update_status_reply(f.harness.app),
              (Json{{"state", "error"}, {"message", kDownloadFailed}, {"can_install", true}}));
    EXPECT_EQ(f.installed("plenovar-cloud"), testing::this_platform_program());
    EXPECT_FALSE(f.harness.app.state<Updates>().update_busy.load());
  }

  store_update(f.harness.app,
               offered_update(f.server.url("/pkg"), testing::minisign(f.package, testing::release_comment("0.4.0"))));
  // With the matching comment, the install restarts the app instead of replying. The flag stays
  // set and the status shows kApplying.
  auto installed = f.install();
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_FALSE(*installed) << "a restart answers nothing";
  EXPECT_EQ(f.harness.app.restarts(), 1);
  EXPECT_TRUE(f.harness.app.state<Updates>().update_busy.load());
  EXPECT_EQ(update_status_reply(f.harness.app)["message"], kApplying);
  EXPECT_EQ(f.installed("plenovar-cloud"), testing::second_program());
  EXPECT_EQ(f.installed("kit/runtime.lock.json"), "new lock");
  EXPECT_EQ(f.installed("kit/launcher.py"), "new kit");
  // The package brought no runtime, and the test expects that path to read as empty.
  EXPECT_EQ(f.installed("runtime/python/python.exe"), "");
}

TEST(UpdateCommand, ProgressTexts) {
  EXPECT_EQ(download_progress_text(50, 0), "ダウンロード中 5000%");
  // With a known total the text shows the received share as a whole percent; 1 of 3 gives 33.
  EXPECT_EQ(download_progress_text(1, 3), "ダウンロード中 33%");
  EXPECT_EQ(download_progress_text(UINT64_MAX, UINT64_MAX), "ダウンロード中 1%");
  // Without a total the text shows whole megabytes of 1,000,000 bytes, rounded down: 2,500,000
  // gives 2 and 999,999 gives 0.
  EXPECT_EQ(download_progress_text(2'500'000, std::nullopt), "ダウンロード中 2 MB");
  EXPECT_EQ(download_progress_text(999'999, std::nullopt), "ダウンロード中 0 MB");
}

// The window is fixed at 440 by 300 and cannot be resized. A second open creates no new window; it
// shows and focuses the existing one.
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
