#include "updates/update_status.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include <nlohmann/json.hpp>

#include "build_settings.h"
#include "desktop_harness.h"
#include "main/setup.h"
#include "platform/updater/manifest.h"
#include "test_http_server.h"
#include "update_fixture.h"
#include "updates/update_command.h"
#include "updates/updates_window.h"

namespace plenovar::updates {
namespace {

using Json = nlohmann::json;
using testing::DesktopHarness;

// A harness whose updater asks a local TLS server; the manifest it serves
// is set by the test (a status other than 200 makes the check fail).
//
// The members go in the reverse order of their use: the harness first,
// whose tasks ask the server, then the server, whose connection threads
// read the answer's settings (a connection may still be sending a slow
// answer that the check gave up on), which go last.
struct CheckFixture {
  CheckFixture() {
    server.set_handler([this](const testing::TestRequest& request) {
      std::lock_guard lock(mutex);
      testing::TestResponse response;
      if (request.target != "/latest/linux/x86_64") {
        response.status = 404;
        return response;
      }
      response.status = status;
      if (status != 204) response.body = raw_body ? *raw_body : manifest.dump();
      response.piece_delay = answer_delay;
      return response;
    });
    harness.services.make_updater = [this](std::chrono::milliseconds timeout) {
      asked_timeout = timeout;
      if (timeout_override) timeout = *timeout_override;
      platform::updater::UpdaterSettings settings;
      // By address: "localhost" may try ::1 first, where another program
      // can hold the same port number.
      settings.endpoint = "https://127.0.0.1:" + std::to_string(server.port()) + "/latest/{{target}}/{{arch}}";
      settings.pubkey = testing::test_pubkey();
      settings.current_version = build::kVersion;
      settings.target = "linux";
      settings.arch = "x86_64";
      settings.extra_ca_file = testing::test_ca_file();
      return platform::updater::Updater::build(std::move(settings), timeout);
    };
    harness.services.open_updates_window = open_updates_window_counted();
  }

  std::function<Status(shell::App&)> open_updates_window_counted() {
    return [this](shell::App& app) {
      ++windows_opened;
      return updates::open_updates_window(app);
    };
  }

  void offer(std::string version, std::optional<std::string> notes = std::nullopt, int answer_status = 200) {
    std::lock_guard lock(mutex);
    manifest = {{"version", std::move(version)}, {"url", server.url("/pkg")}, {"signature", "c2ln"}};
    if (notes) manifest["notes"] = *notes;
    status = answer_status;
  }

  // The server's threads read it under the lock.
  void delay_answers(std::chrono::milliseconds delay) {
    std::lock_guard lock(mutex);
    answer_delay = delay;
  }

  std::optional<std::string> stored_version() {
    auto pending = harness.app.state<Updates>().pending_update.lock();
    return *pending ? std::optional((*pending)->version) : std::nullopt;
  }

  std::mutex mutex;
  Json manifest;
  std::optional<std::string> raw_body;  // served instead of the manifest
  int status = 200;
  std::chrono::milliseconds answer_delay{0};
  std::atomic<int> windows_opened = 0;
  std::optional<std::chrono::milliseconds> asked_timeout;
  // The program's 20 s (asked_timeout holds it) bounds a real server's
  // answer; on a loaded machine under a sanitizer even this local TLS
  // exchange can take longer, and that is no failure of the check. Tests
  // that want the time-out to end a check shorten it.
  std::optional<std::chrono::milliseconds> timeout_override = std::chrono::minutes(10);
  testing::TestHttpServer server{[](const testing::TestRequest&) { return testing::TestResponse{}; },
                                 testing::test_tls_files()};
  DesktopHarness harness;
};

TEST(UpdateCheck, StartUpFindsAnUpdateStoresItAndOpensTheWindow) {
  CheckFixture f;
  EXPECT_EQ(update_status_reply(f.harness.app), Json(nullptr));
  f.offer("99.0.0", "不具合を直しました\n速くなりました");
  check_updates_at_startup(f.harness.app, f.harness.services);

  EXPECT_EQ(update_status_reply(f.harness.app),
            (Json{{"state", "available"},
                  {"message", "バージョン 99.0.0 に更新できます。\n不具合を直しました\n速くなりました"},
                  {"can_install", true}}));
  EXPECT_EQ(f.stored_version(), "99.0.0");
  EXPECT_FALSE(f.harness.app.state<Updates>().update_busy.load());
  EXPECT_EQ(f.windows_opened, 1);
  ASSERT_TRUE(f.harness.app.get_window("updates"));

  // The page's own check: nothing newer now, so the stored update goes.
  f.harness.app.fake_webview("updates")->set_url("plenovar://localhost/updates.html");
  f.offer(build::kVersion);
  auto checked = f.harness.call("update_command", {{"action", "check"}}, "updates");
  ASSERT_TRUE(checked) << checked.error();
  EXPECT_EQ(*checked, (Json{{"state", "current"},
                            {"message", std::string("最新バージョンです（") + build::kVersion + "）"},
                            {"can_install", false}}));
  EXPECT_EQ(f.stored_version(), std::nullopt);
  EXPECT_EQ(f.windows_opened, 1) << "a check from the page opens no window";
}

TEST(UpdateCheck, NoUpdateOpensNoWindowAndAFailureKeepsTheStoredUpdate) {
  CheckFixture f;
  f.offer(build::kVersion);
  check_updates_at_startup(f.harness.app, f.harness.services);
  EXPECT_EQ(update_status_reply(f.harness.app)["state"], "current");
  EXPECT_EQ(f.windows_opened, 0);
  EXPECT_FALSE(f.harness.app.get_window("updates"));

  // Without notes the message ends with the line feed.
  f.offer("99.0.1");
  EXPECT_TRUE(run_update_check(f.harness.app, f.harness.services));
  EXPECT_EQ(update_status_reply(f.harness.app)["message"], "バージョン 99.0.1 に更新できます。\n");

  for (int failing_status : {500, 404}) {
    f.offer("99.0.2", std::nullopt, failing_status);
    f.harness.app.state<Updates>().update_busy.store(true);
    EXPECT_FALSE(run_update_check(f.harness.app, f.harness.services));
    EXPECT_EQ(update_status_reply(f.harness.app),
              (Json{{"state", "error"}, {"message", kCheckFailed}, {"can_install", true}}));
    EXPECT_EQ(f.stored_version(), "99.0.1");
    EXPECT_FALSE(f.harness.app.state<Updates>().update_busy.load());
  }
}

TEST(UpdateCheck, NoContentMeansCurrentAndASlowServerFailsTheCheck) {
  CheckFixture f;
  f.offer("99.0.0");
  EXPECT_TRUE(run_update_check(f.harness.app, f.harness.services));
  f.offer("99.0.1", std::nullopt, 204);
  f.harness.app.state<Updates>().update_busy.store(true);
  EXPECT_FALSE(run_update_check(f.harness.app, f.harness.services));
  EXPECT_EQ(update_status_reply(f.harness.app)["state"], "current");
  EXPECT_EQ(f.stored_version(), std::nullopt);
  EXPECT_EQ(f.asked_timeout, std::chrono::seconds(20));

  // The check's time-out, shortened here, covers the whole answer.
  f.offer("99.0.2");
  f.delay_answers(std::chrono::seconds(2));
  f.timeout_override = std::chrono::milliseconds(300);
  f.harness.app.state<Updates>().update_busy.store(true);
  EXPECT_FALSE(run_update_check(f.harness.app, f.harness.services));
  EXPECT_EQ(update_status_reply(f.harness.app)["message"], kCheckFailed);
  EXPECT_FALSE(f.harness.app.state<Updates>().update_busy.load());
}

// The server's answer is outside input too: read within a size and a depth.
TEST(UpdateCheck, AnOversizedOrDeepManifestFailsTheCheck) {
  CheckFixture f;
  f.offer("99.0.0", std::string(platform::updater::kMaxManifestBytes, 'x'));
  EXPECT_FALSE(run_update_check(f.harness.app, f.harness.services));
  EXPECT_EQ(update_status_reply(f.harness.app)["message"], kCheckFailed);

  f.raw_body = R"({"version":"99.0.0","notes":)" + std::string(20'000, '[') + std::string(20'000, ']') + "}";
  f.harness.app.state<Updates>().update_busy.store(true);
  EXPECT_FALSE(run_update_check(f.harness.app, f.harness.services));
  EXPECT_EQ(update_status_reply(f.harness.app)["message"], kCheckFailed);
  EXPECT_EQ(f.stored_version(), std::nullopt);
}

TEST(UpdateCheck, StartUpGivesWayToARunningOperation) {
  CheckFixture f;
  f.offer("99.0.0");
  f.harness.app.state<Updates>().update_busy.store(true);
  check_updates_at_startup(f.harness.app, f.harness.services);
  EXPECT_EQ(update_status_reply(f.harness.app), Json(nullptr));
  EXPECT_TRUE(f.server.requests().empty());
  EXPECT_TRUE(f.harness.app.state<Updates>().update_busy.load()) << "only the holder clears the flag";
  EXPECT_EQ(f.windows_opened, 0);
}

TEST(UpdateCheck, CheckForUpdatesOpensOnlyTheUpdatesWindowWhileTheCheckRuns) {
  CheckFixture f;
  f.offer(build::kVersion);
  std::string program = "plenovar-cloud", flag = "--check-for-updates";
  char* args[] = {program.data(), flag.data()};
  ASSERT_TRUE(setup_app(f.harness.app, f.harness.services, args));
  f.harness.app.tasks().wait_idle();
  EXPECT_EQ(f.harness.app.created_windows(), std::vector<std::string>{"updates"});
  EXPECT_EQ(update_status_reply(f.harness.app)["state"], "current");
  EXPECT_EQ(f.windows_opened, 1) << "the check found nothing, so only set-up opened it";
  EXPECT_TRUE(f.harness.launcher->specs().empty());
}

}  // namespace
}  // namespace plenovar::updates
