/*
 * Tests the runtime preparation window: the "runtime_command" call that only it may make, the
 * shared status with its download progress, opening the window, and the background task that
 * prepares the runtime. A DesktopHarness supplies a fake app, services and install folder.
 * GatedClients holds a preparation in "working" by blocking every HTTP client build, while the
 * RuntimePrepareTask fixture serves a real archive from a local TLS server. Tests that start a
 * preparation wait for the app's tasks to go idle before ending. They read statuses through
 * runtime_status, as the page polls them.
 */
#include "runtime/runtime_window.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include <atomic>
#include <chrono>
#include <future>
#include <set>
#include <thread>

#include "app/managed_states.h"
#include "app/runtime_lock.h"
#include "desktop_harness.h"
#include "hang_bound.h"
#include "main/setup.h"
#include "main/window_events.h"
#include "runtime/runtime_command.h"
#include "runtime/runtime_status.h"
#include "runtime_fixture.h"
#include "shell/command_args.h"
#include "test_http_server.h"
#include "zip_builder.h"

namespace plenovar::runtime {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using testing::DesktopHarness;
using testing::TempDir;
using testing::TestHttpServer;

// The runtime id written into the lock files these tests create.
constexpr const char* kId = "00112233445566ff";
const std::string kRuntimePage = "plenovar://localhost/runtime.html";
const std::string kUnknown = "未対応の操作です";
const std::string kRuntimeOnly = "準備画面から実行してください";
// The status that a new preparation publishes first.
const Json kWorking = {{"state", "working"}, {"message", "実行環境を準備しています…"}};

// Returns the bytes of a zip built from the items, for serving or for a lock file.
std::string archive_with(const std::vector<testing::ZipItem>& items) {
  TempDir scratch;
  testing::write_zip(scratch.path() / "a.zip", items);
  return testing::file_bytes(scratch.path() / "a.zip");
}

// Clients whose every build waits until the test opens the gate, then fails:
// holds a preparation in "working" for as long as a test needs.
struct GatedClients {
  std::promise<void> gate;
  std::shared_future<void> opened = gate.get_future().share();
  // Counts client builds, including those still waiting on the gate.
  std::atomic<int> built{0};

  platform::HttpClientFactory factory() {
    return [this]() -> Result<std::unique_ptr<platform::HttpClient>> {
      ++built;
      // Every build blocks here until gate.set_value(); the shared future lets any number of
      // builds wait on the one promise.
      opened.wait();
      // Once the gate opens, each build fails, so the preparation ends in an error.
      return fail("no client");
    };
  }
};

// Polls every 5 ms until the condition holds or kHangBound passes; the final assertion turns a
// timeout into a failure instead of a hang.
void wait_until(const std::function<bool()>& condition) {
  auto deadline = std::chrono::steady_clock::now() + testing::kHangBound;
  while (!condition() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(condition());
}

TEST(RuntimeCommand, OnlyTheRuntimeWindowMayAskWhateverTheAction) {
  DesktopHarness h;
  h.open_page("home", "plenovar://localhost/index.html");
  h.open_page("updates", "plenovar://localhost/updates.html");
  // Elsewhere a retry is taken from the error state, so the refusals here come from the caller
  // check alone.
  set_runtime_status(h.app, "error", "失敗");
  // "nobody" is a label with no open page.
  for (const char* label : {"home", "updates", "nobody"})
    for (const char* action : {"status", "retry", "other"}) {
      auto answer = h.call("runtime_command", {{"action", action}}, label);
      ASSERT_FALSE(answer) << label << " " << action;
      EXPECT_EQ(answer.error(), kRuntimeOnly) << label << " " << action;
    }
  EXPECT_EQ(runtime_status(h.app)["state"], "error");
  // No launch was made.
  EXPECT_EQ(h.launcher->specs().size(), 0u);
}

TEST(RuntimeCommand, ArgumentsAreTakenBeforeTheCallerCheck) {
  DesktopHarness h;
  h.open_page("home", "plenovar://localhost/index.html");
  // A page that may not call still gets the argument errors, since the arguments are read first.
  auto missing = h.call("runtime_command", Json::object(), "home");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), shell::missing_key_error("runtime_command", "action"));
  auto wrong = h.call("runtime_command", {{"action", 5}}, "home");
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(),
            shell::invalid_argument_error("runtime_command", "action", "type must be a string, but is number"));
}

TEST(RuntimeCommand, EachActionInEachState) {
  struct Case {
    Json stored;
    const char* action;
    Result<Json> answer;
  };
  const Json working = {{"state", "working"}, {"message", "実行環境をダウンロードしています… 5%"}};
  const Json done = {{"state", "done"}, {"message", "準備ができました"}};
  // Only "status" gets an answer, the stored status or null when none is stored; "retry" is
  // refused outside the error state, and actions match case-sensitively.
  const Case cases[] = {
      {nullptr, "status", Json(nullptr)},
      {nullptr, "retry", fail(kUnknown)},
      {working, "status", working},
      {working, "retry", fail(kUnknown)},
      {done, "status", done},
      {done, "retry", fail(kUnknown)},
      {nullptr, "Status", fail(kUnknown)},
      {done, "", fail(kUnknown)},
      {{{"state", "error"}, {"message", "x"}}, "cancel", fail(kUnknown)},
  };
  for (const auto& c : cases) {
    DesktopHarness h;
    h.open_page("runtime", kRuntimePage);
    // Stores the status directly, without going through set_runtime_status.
    h.app.state<Runtime>().status.lock()->status = c.stored;
    auto answer = h.call("runtime_command", {{"action", c.action}}, "runtime");
    EXPECT_EQ(answer, c.answer) << c.stored.dump() << " " << c.action;
    EXPECT_EQ(runtime_status(h.app), c.stored) << "the status never changes here";
  }
}

TEST(RuntimeCommand, RetryAfterAFailureStartsOnePreparationAndASecondRetryIsRefused) {
  GatedClients clients;
  DesktopHarness h;
  h.services.runtime_http_clients = clients.factory();
  // The lock file lets the retry start a download.
  h.install.write("kit/runtime.lock.json", testing::lock_file_for("archive bytes", kId));
  h.open_page("runtime", kRuntimePage);
  set_runtime_status(h.app, "error", "実行環境をダウンロードできませんでした");

  // The retry answers at once with the new working status, while the preparation itself runs as a
  // task.
  EXPECT_EQ(h.call("runtime_command", {{"action", "retry"}}, "runtime"), Result<Json>(kWorking));
  // While that preparation is working, a second retry is refused as an unknown action.
  EXPECT_EQ(h.call("runtime_command", {{"action", "retry"}}, "runtime"), Result<Json>(fail(kUnknown)));
  EXPECT_EQ(h.call("runtime_command", {{"action", "status"}}, "runtime"), Result<Json>(kWorking));

  // Lets every client build fail, so the preparation ends with the client error.
  clients.gate.set_value();
  h.app.tasks().wait_idle();
  EXPECT_EQ(runtime_status(h.app), Json({{"state", "error"}, {"message", "通信の準備に失敗しました"}}));
  EXPECT_EQ(clients.built, 3) << "one preparation, three download attempts";
  EXPECT_TRUE(h.app.get_window("runtime")) << "a failure keeps the window";
}

TEST(RuntimeCommand, RetryWithoutAnInstallFolderKeepsTheError) {
  DesktopHarness h;
  // The install folder lookup fails, so the retry answers with its message and starts nothing.
  h.services.install_dir = []() -> Result<fs::path> { return fail("配布フォルダーを確認できません"); };
  h.open_page("runtime", kRuntimePage);
  set_runtime_status(h.app, "error", "失敗");
  EXPECT_EQ(h.call("runtime_command", {{"action", "retry"}}, "runtime"),
            Result<Json>(fail("配布フォルダーを確認できません")));
  EXPECT_EQ(runtime_status(h.app)["state"], "error");
}

TEST(RuntimeStatus, DownloadProgressBecomesItsTextWhenRead) {
  DesktopHarness h;
  set_runtime_status(h.app, "working", "実行環境を準備しています…");
  constexpr std::uint64_t kMiB = 1024 * 1024;
  // Steps of 16 KiB end exactly at 3 MiB, the last progress set.
  for (std::uint64_t written = 0; written <= 3 * kMiB; written += 16 * 1024)
    set_download_progress(h.app, written, 4 * kMiB);
  // 3 of 4 MiB gives 75%, and the sizes are shown in whole MB.
  const Json newest = {{"state", "working"}, {"message", "実行環境をダウンロードしています… 75% （3 / 4 MB）"}};
  EXPECT_EQ(runtime_status(h.app), newest);
  // A second read gives the same text, so reading does not consume the progress.
  EXPECT_EQ(runtime_status(h.app), newest);

  // A status set after an unread progress replaces it.
  set_download_progress(h.app, 4 * kMiB, 4 * kMiB);
  set_runtime_status(h.app, "done", "準備ができました");
  EXPECT_EQ(runtime_status(h.app), Json({{"state", "done"}, {"message", "準備ができました"}}));
}

TEST(RuntimeStatus, PoisonedLockIsABrokenInvariant) {
  DesktopHarness h;
  // A poisoned lock makes each status function throw logic_error instead of going on.
  h.app.state<Runtime>().status.poison();
  EXPECT_THROW(set_runtime_status(h.app, "working", "x"), std::logic_error);
  EXPECT_THROW(set_download_progress(h.app, 1, 2), std::logic_error);
  EXPECT_THROW(runtime_status(h.app), std::logic_error);
  testing::FakeApp bare;  // no state registered at all
  EXPECT_THROW(set_runtime_status(bare, "working", "x"), std::logic_error);
}

TEST(OpenRuntimeWindow, TheWindowAsSpecifiedThenAPreparation) {
  GatedClients clients;
  DesktopHarness h;
  h.services.runtime_http_clients = clients.factory();
  h.install.write("kit/runtime.lock.json", testing::lock_file_for("archive bytes", kId));

  // Opens the window, which starts a preparation against the gated clients.
  ASSERT_TRUE(open_runtime_window(h.app, h.services, h.install.path()));
  auto window = h.app.fake_window("runtime");
  ASSERT_TRUE(window);
  const auto& spec = window->spec();
  EXPECT_EQ(spec.title, "Plenovar \u2014 準備");
  EXPECT_EQ(spec.inner_size.width, 440.0);
  EXPECT_EQ(spec.inner_size.height, 260.0);
  EXPECT_FALSE(spec.resizable);
  EXPECT_FALSE(spec.min_inner_size);
  EXPECT_TRUE(spec.visible);
  EXPECT_FALSE(spec.maximized);
  EXPECT_FALSE(spec.always_on_top);
  EXPECT_EQ(spec.webview.label, "runtime");
  EXPECT_EQ(spec.webview.address.kind, shell::PageAddress::Kind::AppPage);
  EXPECT_EQ(spec.webview.address.url(), kRuntimePage);
  EXPECT_FALSE(spec.webview.devtools);
  EXPECT_TRUE(spec.webview.init_scripts.empty());
  // The guard accepts the app's own runtime page and refuses other origins, the loopback HTTP
  // server included.
  ASSERT_TRUE(spec.webview.navigation_guard);
  EXPECT_TRUE(spec.webview.navigation_guard("plenovar://localhost/runtime.html"));
  EXPECT_FALSE(spec.webview.navigation_guard("https://example.org/runtime.html"));
  EXPECT_FALSE(spec.webview.navigation_guard("http://127.0.0.1:8768/"));

  // The status is working right after opening, before any client is built.
  EXPECT_EQ(runtime_status(h.app), kWorking);
  // Waits until the task is blocked in a build before opening the gate, so the error comes from
  // the gated failure.
  wait_until([&] { return clients.built > 0; });
  clients.gate.set_value();
  h.app.tasks().wait_idle();
  EXPECT_EQ(runtime_status(h.app)["state"], "error");
}

TEST(OpenRuntimeWindow, ShellErrorIsTheAnswerAndNothingStarts) {
  GatedClients clients;
  // The gate is already open, so a preparation that started anyway could not block the test.
  clients.gate.set_value();
  DesktopHarness h;
  h.services.runtime_http_clients = clients.factory();
  h.app.fail_create_window("window creation failed");
  EXPECT_EQ(open_runtime_window(h.app, h.services, h.install.path()),
            Status(fail("window creation failed")));
  h.app.tasks().wait_idle();
  // The status stays null and no client was built, so a failed window starts no preparation.
  EXPECT_EQ(runtime_status(h.app), Json(nullptr));
  EXPECT_EQ(clients.built, 0);
}

// A runtime window over a real download from a local TLS server.
class RuntimePrepareTask : public ::testing::Test {
 protected:
  RuntimePrepareTask() {
    // Requests to the update origin go to the local server instead.
    h.services.runtime_http_clients = testing::redirecting_clients(build::kUpdateOrigin, server.url(""));
    h.install.write("kit/runtime.lock.json", testing::lock_file_for(archive, kId));
    h.open_page("home", "plenovar://localhost/index.html");
    // Records the home window's operations at the moment the runtime window is destroyed, then
    // hands the event to the app's own handler.
    h.app.set_window_event_handler([this](shell::App& app, shell::Window& window, shell::WindowEvent& event) {
      if (window.label() == "runtime" && event.kind == shell::WindowEventKind::Destroyed)
        home_when_runtime_went = h.app.fake_window("home")->operations();
      handle_window_event(app, window, event);
    });
  }

  // Polls as the page would, until the task has published its end.
  std::vector<Json> statuses_until_finished() {
    std::vector<Json> seen;
    wait_until([&] {
      auto status = runtime_status(h.app);
      // Only changes are kept, so repeated polls of one status add nothing.
      if (seen.empty() || seen.back() != status) {
        seen.push_back(status);
        if (is_download_progress(status)) ++progress_texts_seen;
      }
      // Ends once the status is an object whose state is no longer "working"; waiting for idle
      // tasks then lets the task finish what follows its last status.
      return status.is_object() && status["state"] != "working";
    });
    h.app.tasks().wait_idle();
    return seen;
  }

  static bool is_download_progress(const Json& status) {
    // Progress texts are messages that begin with the download text and a space.
    return status.is_object() && status["message"].is_string() &&
           status["message"].get<std::string>().starts_with("実行環境をダウンロードしています… ");
  }

  // Declared before the server, whose thread may read it until it stops.
  std::atomic<std::size_t> progress_texts_seen{0};
  // 256 KiB of random data makes the download span several pieces.
  std::string archive = archive_with({{"python/python.exe", "interpreter"},
                                      {"lib/data.bin", testing::random_bytes(256 * 1024)}});
  TestHttpServer server{testing::serve_bytes(archive), testing::test_tls_files()};
  DesktopHarness h;
  // Stays empty unless the runtime window is destroyed.
  std::optional<std::vector<std::string>> home_when_runtime_went;
};

TEST_F(RuntimePrepareTask, SuccessOpensTheCloudWindowAndClosesTheRuntimeWindow) {
  // The first pieces wait until the page has seen the progress of the ones
  // before: however slow the poller, two progress texts reach it.
  server.set_handler([this, inner = testing::serve_bytes(archive)](const testing::TestRequest& request) {
    auto response = inner(request);
    response.piece_size = 32 * 1024;
    response.before_piece = [this](std::size_t piece) {
      auto deadline = std::chrono::steady_clock::now() + testing::kHangBound;
      // Piece 1 waits until the poller has counted one progress text and piece 2 until it has
      // counted two; piece 0 and every piece after 2 go out at once.
      while (piece <= 2 && progress_texts_seen < piece && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    return response;
  });
  ASSERT_TRUE(open_runtime_window(h.app, h.services, h.install.path()));
  auto seen = statuses_until_finished();

  // At least the working status, one progress text and done.
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen.front(), kWorking);
  EXPECT_EQ(seen.back(), Json({{"state", "done"}, {"message", "準備ができました"}}));
  std::set<std::string> progress;
  for (const auto& status : seen)
    if (is_download_progress(status)) {
      EXPECT_EQ(status["state"], "working");
      progress.insert(status["message"]);
    }
  EXPECT_GE(progress.size(), 2u) << "the progress texts reach the status as they come";

  // A success leaves a runtime the ready check accepts, opens "cloud", closes "runtime" and
  // launches "ai-helper" once.
  EXPECT_TRUE(runtime_is_ready(h.install.path()));
  EXPECT_TRUE(h.app.get_window("cloud"));
  EXPECT_FALSE(h.app.get_window("runtime"));
  EXPECT_EQ(h.launcher->words(), std::vector<std::string>{"ai-helper"});
  EXPECT_EQ(h.app.exit_code(), std::nullopt) << "the cloud window keeps the process";
}

TEST_F(RuntimePrepareTask, FailedCloudActionShowsHomeThenClosesTheRuntimeWindowAndEndsTheProcess) {
  // Launching "ai-helper" fails, so no cloud window opens.
  h.launcher->fail_word("ai-helper");
  ASSERT_TRUE(open_runtime_window(h.app, h.services, h.install.path()));
  auto seen = statuses_until_finished();

  EXPECT_EQ(seen.back()["state"], "done");
  EXPECT_FALSE(h.app.get_window("cloud"));
  EXPECT_FALSE(h.app.get_window("runtime"));
  // Home was shown and focused before the runtime window went, and the process then ends with exit
  // code 0.
  EXPECT_EQ(home_when_runtime_went, (std::vector<std::string>{"show", "focus"}));
  EXPECT_EQ(h.app.exit_code(), 0);
}

TEST_F(RuntimePrepareTask, FailureIsTheStageMessageAndTheWindowStays) {
  // Random bytes of the archive's size fail the file check.
  server.set_handler(testing::serve_bytes(testing::random_bytes(archive.size())));
  ASSERT_TRUE(open_runtime_window(h.app, h.services, h.install.path()));
  auto seen = statuses_until_finished();

  EXPECT_EQ(seen.back(),
            Json({{"state", "error"}, {"message", "実行環境のファイルを確認できませんでした"}}));
  EXPECT_TRUE(h.app.get_window("runtime"));
  EXPECT_FALSE(h.app.get_window("cloud"));
  // The failure leaves home untouched and keeps the process running.
  EXPECT_EQ(h.app.fake_window("home")->operations(), std::vector<std::string>{});
  EXPECT_EQ(h.app.exit_code(), std::nullopt);

  // The runtime prepared meanwhile (by another process): a retry downloads
  // nothing and goes straight on to the cloud window.
  h.install.write("runtime/.pack", kId);
  // Counts the requests so far, to show that the retry makes none.
  std::size_t requests = server.requests().size();
  // The preparation has nothing to download and may already have finished
  // when the answer copies the status.
  auto retried = h.call("runtime_command", {{"action", "retry"}}, "runtime");
  ASSERT_TRUE(retried);
  EXPECT_TRUE(*retried == kWorking || (*retried)["state"] == "done") << retried->dump();
  EXPECT_EQ(statuses_until_finished().back()["state"], "done");
  EXPECT_EQ(server.requests().size(), requests);
  EXPECT_TRUE(h.app.get_window("cloud"));
}

TEST_F(RuntimePrepareTask, AStepThatThrowsStillEndsInAnErrorTheUserCanRetry) {
  // The client factory throws instead of returning an error.
  h.services.runtime_http_clients = []() -> Result<std::unique_ptr<platform::HttpClient>> {
    throw std::runtime_error("no client today");
  };
  ASSERT_TRUE(open_runtime_window(h.app, h.services, h.install.path()));
  EXPECT_EQ(statuses_until_finished().back(),
            Json({{"state", "error"}, {"message", "task failed: no client today"}}));
  // With working clients back, the retry from that error succeeds.
  h.services.runtime_http_clients = testing::redirecting_clients(build::kUpdateOrigin, server.url(""));
  EXPECT_TRUE(h.call("runtime_command", {{"action", "retry"}}, "runtime"));
  EXPECT_EQ(statuses_until_finished().back()["state"], "done");
}

TEST(SetupApp, RuntimeNotReadyOpensTheRuntimeWindowAndHomeStaysHidden) {
  GatedClients clients;
  clients.gate.set_value();
  DesktopHarness h;
  h.services.runtime_http_clients = clients.factory();
  // A hidden home window, as the app has before setup.
  shell::WindowSpec home;
  home.label = "home";
  home.visible = false;
  ASSERT_TRUE(h.app.create_window(home));

  // The harness has no runtime installed, so setup opens the runtime window; the empty operations
  // show that home was neither shown nor focused.
  ASSERT_TRUE(setup_app(h.app, h.services, {}));
  EXPECT_TRUE(h.app.get_window("runtime"));
  EXPECT_EQ(h.app.fake_window("home")->operations(), std::vector<std::string>{});
  h.app.tasks().wait_idle();

  DesktopHarness broken;
  // setup_app passes on the window creation error.
  broken.app.fail_create_window("no window");
  EXPECT_EQ(setup_app(broken.app, broken.services, {}), Status(fail("no window")));
}

}  // namespace
}  // namespace plenovar::runtime
