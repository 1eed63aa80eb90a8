/*
 * Tests run_desktop_action and its helpers through DesktopHarness, which supplies an app, a
 * launcher that records each spec and hands back children the test can end, fail or query, a port
 * probe and an install folder. Each test builds a fresh harness, calls an action word and then
 * checks the recorded specs, the reply or error text and the app's shared Processes child list.
 * Configure waits for its child on another thread and reports to the cloud page from there, so its
 * tests call join_threads before checking outcomes. CONFIGURE_RUNNING is read directly, and most
 * configure tests check that it is down again once the wait has ended.
 */
#include "actions/desktop_actions.h"

#include <gtest/gtest.h>

#include <latch>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "actions/office_server.h"
#include "app/folders.h"
#include "app/origin_bound_script.h"
#include "cloud/cloud_window.h"
#include "desktop_harness.h"

namespace plenovar {
namespace {

using platform::CREATE_NEW_CONSOLE;
using platform::CREATE_NO_WINDOW;
using platform::Stdio;
using testing::DesktopHarness;

// Reply texts shared by several tests: kStarted answers every launcher word and a fresh kaipoke
// start, kOpened answers the first cloud call that builds the window, and kServerFailed answers an
// office server that does not come up.
const std::string kStarted = "起動しました。開いた画面で続けてください";
const std::string kOpened = "本番の月間予定を開きました。保存操作は現在のクラウドDBへ反映されます";
const std::string kServerFailed = "事務所PCのサーバーを起動できませんでした";

// Size of the app's tracked Processes list, read under its lock; children that are let go never
// appear here, while kaipoke and the office server do.
std::size_t tracked(DesktopHarness& h) {
  return h.app.state<Processes>().children.lock()->size();
}

TEST(DesktopActions, LauncherWordsStartWithTheirFlagsAndStreams) {
  struct Case {
    const char* word;
    std::uint32_t flags;
  };
  // Four words open a new console and five run with no window; apart from the flags, every word is
  // launched the same way.
  const Case cases[] = {
      {"codex", CREATE_NEW_CONSOLE}, {"check", CREATE_NEW_CONSOLE},  {"terminal", CREATE_NEW_CONSOLE},
      {"mcp-register", CREATE_NEW_CONSOLE}, {"guide", CREATE_NO_WINDOW}, {"browser", CREATE_NO_WINDOW},
      {"console", CREATE_NO_WINDOW}, {"ai-helper", CREATE_NO_WINDOW}, {"kaipoke-setup", CREATE_NO_WINDOW},
  };
  // A fresh harness per word, so each case sees exactly one recorded spec.
  for (const auto& c : cases) {
    DesktopHarness h;
    EXPECT_EQ(run_desktop_action(h.app, h.services, c.word).value(), kStarted);
    auto specs = h.launcher->specs();
    ASSERT_EQ(specs.size(), 1u);
    const auto& spec = specs[0];
    auto install = h.install.path();
    EXPECT_EQ(spec.program, install / "runtime/python/python.exe");
    // -X utf8 turns on the interpreter's UTF-8 mode; the word is always the last argument, which
    // later tests read back through args.back() to tell children apart.
    EXPECT_EQ(spec.args, (std::vector<std::string>{"-X", "utf8", (install / "kit/launcher.py").string(), c.word}));
    EXPECT_EQ(spec.working_dir, install);
    ASSERT_EQ(spec.env.size(), 1u);
    // The single environment entry points the browser runtime at the install's runtime/browsers
    // folder.
    EXPECT_EQ(spec.env[0].first, "PLAYWRIGHT_BROWSERS_PATH");
    EXPECT_EQ(spec.env[0].second, (install / "runtime/browsers").string());
    EXPECT_EQ(spec.creation_flags, c.flags) << c.word;
    EXPECT_EQ(spec.stdin_mode, Stdio::Inherit);
    EXPECT_EQ(spec.stdout_mode, Stdio::Inherit);
    EXPECT_EQ(spec.stderr_mode, Stdio::Inherit);
    EXPECT_FALSE(spec.ends_with_this_process) << "a child let go outlives the program";
    // A let-go child is not added to the tracked list.
    EXPECT_EQ(tracked(h), 0u);
  }
}

TEST(DesktopActions, UnknownWordsStartNothing) {
  DesktopHarness h;
  // Matching is exact: a capital letter, a trailing space or an empty word is refused, and words
  // that other code launches itself, such as local-server and kaipoke-request, are not desktop
  // actions.
  for (const char* word : {"Cloud", "kaipoke ", "local-server", "kaipoke-request", "update-prepare",
                           ""})
    EXPECT_EQ(run_desktop_action(h.app, h.services, word).error(), "未対応の操作です") << word;
  // Refusal happens before any launch or window.
  EXPECT_TRUE(h.launcher->specs().empty());
  EXPECT_TRUE(h.app.created_windows().empty());
}

TEST(DesktopActions, UpdatesOpensTheUpdatesWindow) {
  DesktopHarness h;
  int opened = 0;
  // open_updates_window is a service hook; the action passes its error text through unchanged.
  h.services.open_updates_window = [&](shell::App&) -> Status {
    ++opened;
    return {};
  };
  EXPECT_EQ(run_desktop_action(h.app, h.services, "updates").value(), "更新画面を開きました");
  h.services.open_updates_window = [](shell::App&) -> Status { return fail("shell says no"); };
  EXPECT_EQ(run_desktop_action(h.app, h.services, "updates").error(), "shell says no");
  // The second, failing hook does not touch the counter, so only the first call counts.
  EXPECT_EQ(opened, 1);
}

TEST(DesktopActions, MissingRuntimeStopsEveryLauncherWord) {
  DesktopHarness h(/*office_local=*/true);
  // Without the interpreter, every word that needs the runtime fails with kRuntimeMissing, while
  // updates, which needs none, still succeeds.
  std::filesystem::remove(h.install.path() / "runtime/python/python.exe");
  h.services.open_updates_window = [](shell::App&) -> Status { return {}; };
  for (const char* word : {"codex", "check", "terminal", "mcp-register", "guide", "browser", "console",
                           "ai-helper", "kaipoke-setup", "kaipoke", "configure", "cloud"})
    EXPECT_EQ(run_desktop_action(h.app, h.services, word).error(), std::string(kRuntimeMissing)) << word;
  EXPECT_EQ(run_desktop_action(h.app, h.services, "updates").value(), "更新画面を開きました");
  EXPECT_TRUE(h.launcher->specs().empty());
  EXPECT_EQ(h.probe->probes(), 1);  // "cloud" tests the port first
  // The refused configure leaves its running flag down.
  EXPECT_FALSE(CONFIGURE_RUNNING.load());
}

TEST(DesktopActions, InstallFolderErrorIsPassedOn) {
  DesktopHarness h;
  h.services.install_dir = []() -> Result<std::filesystem::path> { return fail("配布フォルダーを確認できません"); };
  // The install_dir error reaches the caller as it stands.
  EXPECT_EQ(run_desktop_action(h.app, h.services, "console").error(), "配布フォルダーを確認できません");
}

TEST(DesktopActions, StartFailuresHaveTheirTexts) {
  DesktopHarness h;
  // The start error depends on the word: plain launcher words share one text, kaipoke has its own,
  // and cloud reports its failed ai-helper start.
  for (const char* word : {"console", "codex", "kaipoke", "ai-helper"}) h.launcher->fail_word(word);
  EXPECT_EQ(run_desktop_action(h.app, h.services, "console").error(), "起動できません。配布フォルダーを確認してください");
  EXPECT_EQ(run_desktop_action(h.app, h.services, "codex").error(), "起動できません。配布フォルダーを確認してください");
  EXPECT_EQ(run_desktop_action(h.app, h.services, "kaipoke").error(), "補助機能を起動できません");
  // A failed kaipoke start adds nothing to the tracked list.
  EXPECT_EQ(tracked(h), 0u);
  // Outside office-local mode, cloud starts ai-helper before building the window, so this failure
  // ends the call with no window.
  EXPECT_EQ(run_desktop_action(h.app, h.services, "cloud").error(), "AI補助を起動できません");
  EXPECT_TRUE(h.app.created_windows().empty());
}

TEST(DesktopActions, KaipokeRunsOnceAndIsTracked) {
  DesktopHarness h;
  // Unlike the plain launcher words, kaipoke discards its output, ends with this process and is
  // tracked, so a second call is answered without a new launch.
  EXPECT_EQ(run_desktop_action(h.app, h.services, "kaipoke").value(), kStarted);
  auto spec = h.launcher->specs().at(0);
  EXPECT_EQ(spec.creation_flags, CREATE_NO_WINDOW);
  EXPECT_EQ(spec.stdin_mode, Stdio::Inherit);
  EXPECT_EQ(spec.stdout_mode, Stdio::Null);
  EXPECT_EQ(spec.stderr_mode, Stdio::Null);
  EXPECT_TRUE(spec.ends_with_this_process);
  EXPECT_EQ(run_desktop_action(h.app, h.services, "kaipoke").value(), "カイポケ補助は起動済みです");
  EXPECT_EQ(h.launcher->specs().size(), 1u);

  // A child whose state cannot be queried still counts as running.
  h.launcher->child_for("kaipoke")->fail_queries();
  EXPECT_EQ(run_desktop_action(h.app, h.services, "kaipoke").value(), "カイポケ補助は起動済みです");

  // Once the child has exited with a readable state, the next call prunes it and starts a new one;
  // pruning removes the entry without killing it.
  auto first = h.launcher->child_for("kaipoke");
  first->query_fails = false;
  first->exit(0);
  EXPECT_EQ(run_desktop_action(h.app, h.services, "kaipoke").value(), kStarted);
  EXPECT_EQ(h.launcher->specs().size(), 2u);
  EXPECT_EQ(tracked(h), 1u);  // the exited one was pruned
  EXPECT_EQ(first->kills(), 0);
}

TEST(DesktopActions, KaipokeWithPoisonedListStartsNothing) {
  DesktopHarness h;
  h.app.state<Processes>().children.poison();
  // A poisoned lock on the child list is an error, and the start is refused rather than risking a
  // second assist.
  EXPECT_EQ(run_desktop_action(h.app, h.services, "kaipoke").error(), "起動状態を確認できません");
  EXPECT_TRUE(h.launcher->specs().empty());
}

// The answers of fifty calls of one action made at once, by text.
std::map<std::string, int> answers_of_fifty_calls(DesktopHarness& h, std::string_view word) {
  // The latch releases all fifty threads together, so the calls race on the action's guard instead
  // of running one after another.
  std::latch start(50);
  std::mutex guard;
  std::map<std::string, int> answers;
  std::vector<std::thread> callers;
  for (int i = 0; i < 50; ++i)
    callers.emplace_back([&] {
      start.arrive_and_wait();
      auto answer = run_desktop_action(h.app, h.services, word);
      std::lock_guard lock(guard);
      // Replies and errors share one map, so an unexpected error shows up as its own key with its
      // count.
      ++answers[answer ? *answer : answer.error()];
    });
  for (auto& caller : callers) caller.join();
  return answers;
}

TEST(DesktopActions, FiftyParallelCallsStartOneProcess) {
  struct Case {
    const char* word;
    std::string first, again;
  } cases[] = {
      {"kaipoke", kStarted, "カイポケ補助は起動済みです"},
      {"configure", "ブラウザーでGoogleログインしてください。接続後、アプリへ自動で戻ります",
       "ブラウザーでGoogleログインを続けてください"},
  };
  for (const auto& c : cases) {
    DesktopHarness h;
    // Exactly one call wins and the other 49 get the already-running reply.
    EXPECT_EQ(answers_of_fifty_calls(h, c.word), (std::map<std::string, int>{{c.first, 1}, {c.again, 49}}))
        << c.word;
    // "configure" starts its process on the thread that waits for it.
    while (h.launcher->specs().empty()) std::this_thread::yield();
    EXPECT_EQ(h.launcher->words(), std::vector<std::string>{c.word});
    // The configure child must be ended and its waiting thread joined before the harness is
    // destroyed.
    if (std::string_view(c.word) == "configure") {
      h.launcher->child_for("configure")->exit(1);
      h.join_threads();
    }
  }
}

TEST(DesktopActions, ConfigureRunsWithoutAWindowAndOnceItEndsAgain) {
  DesktopHarness h;
  const std::string asked = "ブラウザーでGoogleログインしてください。接続後、アプリへ自動で戻ります";
  // The reply comes at once; the launch happens on the waiting thread, so the test spins until the
  // spec appears.
  EXPECT_EQ(run_desktop_action(h.app, h.services, "configure").value(), asked);
  while (h.launcher->specs().empty()) std::this_thread::yield();
  EXPECT_TRUE(CONFIGURE_RUNNING.load());
  // Exit code 1 ends the wait as a failed sign-in and lowers the flag.
  h.launcher->child_for("configure")->exit(1);
  h.join_threads();
  EXPECT_FALSE(CONFIGURE_RUNNING.load());
  auto spec = h.launcher->specs().at(0);
  EXPECT_EQ(spec.creation_flags, CREATE_NO_WINDOW);
  EXPECT_EQ(spec.stdout_mode, Stdio::Null);
  EXPECT_EQ(spec.stderr_mode, Stdio::Null);

  // Once it has ended, the next call starts a new one.
  h.launcher->on_spawn([](const platform::ProcessSpec&, testing::ChildControl& child) { child.exit_code = 1; });
  EXPECT_EQ(run_desktop_action(h.app, h.services, "configure").value(), asked);
  h.join_threads();
  EXPECT_EQ(h.launcher->specs().size(), 2u);
}

TEST(DesktopActions, ConfigureOutcomeReachesTheCloudPage) {
  struct Case {
    std::optional<int> exit_code;  // nothing: the start fails
    const char* script;
  };
  // Exit code 0 removes the signed-out marker and reloads the cloud page; exit code 1 and a failed
  // start both dispatch the reconnect-failed event, each wrapped by bound_to_origin for
  // CLOUD_ORIGIN.
  const Case cases[] = {
      {0, "sessionStorage.removeItem('plenovarDesktopSignedOut');location.reload()"},
      {1, "window.dispatchEvent(new Event('plenovar-reconnect-failed'))"},
      {std::nullopt, "window.dispatchEvent(new Event('plenovar-reconnect-failed'))"},
  };
  for (const auto& c : cases) {
    DesktopHarness h;
    auto cloud = h.open_page("cloud", std::string(CLOUD_ORIGIN) + "/ui/");
    if (c.exit_code)
      h.launcher->on_spawn([code = *c.exit_code](const platform::ProcessSpec&, testing::ChildControl& child) {
        child.exit_code = code;
      });
    else
      h.launcher->fail_word("configure");
    // Even when the start fails, the caller gets success; the failure reaches the page alone.
    ASSERT_TRUE(run_desktop_action(h.app, h.services, "configure"));
    h.join_threads();
    EXPECT_EQ(cloud->scripts(), std::vector<std::string>{bound_to_origin(CLOUD_ORIGIN, c.script)});
    EXPECT_FALSE(CONFIGURE_RUNNING.load());
  }
}

// When the program ends while the sign-in goes on, the thread stops looking
// and ends, so the program can join it; the sign-in itself is let go, as
// every assist run outside the tracked ones, and the page is told nothing.
TEST(DesktopActions, TheProgramsEndEndsTheConfigureWaitAndLetsTheSignInGo) {
  DesktopHarness h;
  auto cloud = h.open_page("cloud", std::string(CLOUD_ORIGIN) + "/ui/");
  std::atomic<int> looks = 0;
  // thread_pause returning false stands for the program's end; it returns true twice, so the third
  // look ends the wait and looks is 3.
  h.services.thread_pause = [&](std::chrono::milliseconds) { return ++looks < 3; };
  ASSERT_TRUE(run_desktop_action(h.app, h.services, "configure"));
  h.join_threads();
  EXPECT_EQ(looks.load(), 3);
  auto child = h.launcher->child_for("configure");
  // The sign-in child keeps running, unkilled, after the wait has given up.
  EXPECT_TRUE(child->running());
  EXPECT_EQ(child->kills(), 0);
  EXPECT_TRUE(cloud->scripts().empty());
  EXPECT_FALSE(CONFIGURE_RUNNING.load());
}

TEST(DesktopActions, ConfigureThreadOutlivesBrokenInvariants) {
  DesktopHarness h;
  auto cloud = h.open_page("cloud", std::string(CLOUD_ORIGIN) + "/ui/");
  // A start that throws is a failed start: the flag is cleared and the page
  // told, and the program goes on.
  h.launcher->on_spawn([](const platform::ProcessSpec&, testing::ChildControl&) {
    throw std::runtime_error("no process table");
  });
  ASSERT_TRUE(run_desktop_action(h.app, h.services, "configure"));
  h.join_threads();
  EXPECT_FALSE(CONFIGURE_RUNNING.load());
  // The throwing start is reported like a failed one, with the reconnect-failed event.
  EXPECT_EQ(cloud->scripts(), std::vector<std::string>{bound_to_origin(CLOUD_ORIGIN, kReconnectFailedEvent)});

  // A sign-in that succeeds with no cloud window, where opening it throws.
  DesktopHarness bare;
  bare.launcher->on_spawn([](const platform::ProcessSpec& spec, testing::ChildControl& child) {
    // Configure succeeds, but the follow-up ai-helper start throws; the thread still finishes and
    // lowers the flag.
    if (spec.args.back() == "ai-helper") throw std::runtime_error("no process table");
    child.exit_code = 0;
  });
  ASSERT_TRUE(run_desktop_action(bare.app, bare.services, "configure"));
  bare.join_threads();
  EXPECT_FALSE(CONFIGURE_RUNNING.load());
  // A successful sign-in with no cloud window goes on to open it, which begins with an ai-helper
  // start.
  EXPECT_EQ(bare.launcher->words(), (std::vector<std::string>{"configure", "ai-helper"}));
}

TEST(DesktopActions, ConfigureWithoutCloudWindowOpensItOnSuccessOnly) {
  {
    DesktopHarness h;
    h.launcher->on_spawn([](const platform::ProcessSpec&, testing::ChildControl& child) { child.exit_code = 1; });
    ASSERT_TRUE(run_desktop_action(h.app, h.services, "configure"));
    h.join_threads();
    // A failed sign-in with no cloud window opens nothing and starts nothing more.
    EXPECT_TRUE(h.app.created_windows().empty());
    EXPECT_EQ(h.launcher->words(), std::vector<std::string>{"configure"});
  }
  {
    DesktopHarness h(/*office_local=*/true);
    h.launcher->on_spawn([&](const platform::ProcessSpec& spec, testing::ChildControl& child) {
      if (spec.args.back() == "configure") child.exit_code = 0;
      // The port answers from the server's spawn on, so the server wait succeeds.
      if (spec.args.back() == "local-server") h.probe->set_answer([] { return true; });
    });
    ASSERT_TRUE(run_desktop_action(h.app, h.services, "configure"));
    h.join_threads();
    EXPECT_EQ(h.app.created_windows(), std::vector<std::string>{"cloud"});
    // Success in office-local mode follows the cloud action's order: server, then ai-helper, then
    // the window.
    EXPECT_EQ(h.launcher->words(), (std::vector<std::string>{"configure", "local-server", "ai-helper"}));
  }
}

TEST(DesktopActions, CloudOpensTheWindowAfterANewAiHelper) {
  DesktopHarness h;
  h.open_page("home", "plenovar://localhost/index.html");
  // Outside office-local mode, cloud starts an untracked ai-helper on each call and never probes
  // the port.
  EXPECT_EQ(run_desktop_action(h.app, h.services, "cloud").value(), kOpened);
  EXPECT_EQ(h.launcher->words(), std::vector<std::string>{"ai-helper"});
  auto helper = h.launcher->specs().at(0);
  EXPECT_EQ(helper.creation_flags, CREATE_NO_WINDOW);
  EXPECT_EQ(helper.stdin_mode, Stdio::Inherit);
  EXPECT_EQ(helper.stdout_mode, Stdio::Null);
  EXPECT_EQ(helper.stderr_mode, Stdio::Null);
  EXPECT_FALSE(helper.ends_with_this_process);
  EXPECT_EQ(h.probe->probes(), 0);

  auto cloud = h.app.fake_window("cloud");
  ASSERT_TRUE(cloud);
  // The first call builds the window at the month view of CLOUD_ORIGIN and hides the home window.
  EXPECT_EQ(cloud->main_webview()->url().value(), std::string(CLOUD_ORIGIN) + "/ui/#/month");
  EXPECT_EQ(h.app.fake_window("home")->operations(), std::vector<std::string>{"hide"});

  // Again: a further ai-helper, the window is focused, "home" hidden again.
  EXPECT_EQ(run_desktop_action(h.app, h.services, "cloud").value(), "本番画面を開きました");
  EXPECT_EQ(h.launcher->words(), (std::vector<std::string>{"ai-helper", "ai-helper"}));
  EXPECT_EQ(cloud->operations(), std::vector<std::string>{"focus"});
  EXPECT_EQ(h.app.fake_window("home")->operations(), (std::vector<std::string>{"hide", "hide"}));

  // Once the window exists, a failed focus is the call's error.
  cloud->fail_operations("no focus");
  EXPECT_EQ(run_desktop_action(h.app, h.services, "cloud").error(), "画面を開けません");
}

TEST(DesktopActions, CloudWindowBuildFailure) {
  DesktopHarness h;
  h.app.fail_create_window("no engine");
  // The window build fails after ai-helper has already launched; the helper is not undone.
  EXPECT_EQ(run_desktop_action(h.app, h.services, "cloud").error(), "本番画面を開けません。WebView2を確認してください");
  EXPECT_EQ(h.launcher->words(), std::vector<std::string>{"ai-helper"});
}

TEST(DesktopActions, OfficeLocalCloudStartsAndTracksTheServer) {
  DesktopHarness h(/*office_local=*/true);
  int answers_after = 3;  // the port answers from the third probe on
  h.probe->set_answer([&] { return --answers_after < 0; });
  // Reset so the port test before the launch finds nothing listening; the spawn hook then sets 2,
  // so probes after the spawn count 1, 0, -1, and the third answers.
  answers_after = 1000;
  h.launcher->on_spawn([&](const platform::ProcessSpec& spec, testing::ChildControl&) {
    // The server starts first; the engine warms up while it comes up, and
    // the window follows the AI assist.
    if (spec.args.back() == "local-server") {
      answers_after = 2;
      EXPECT_EQ(h.app.warm_ups(), 0);
    }
    if (spec.args.back() == "ai-helper") {
      EXPECT_EQ(h.app.warm_ups(), 1);
      EXPECT_FALSE(h.app.get_window("cloud"));
    }
  });
  EXPECT_EQ(run_desktop_action(h.app, h.services, "cloud").value(), kOpened);
  EXPECT_EQ(h.app.warm_ups(), 1);
  EXPECT_EQ(h.launcher->words(), (std::vector<std::string>{"local-server", "ai-helper"}));
  auto server = h.launcher->specs().at(0);
  // The server gets no creation flags, discards its output, ends with this process and is tracked.
  EXPECT_EQ(server.creation_flags, 0u);
  EXPECT_EQ(server.stdin_mode, Stdio::Inherit);
  EXPECT_EQ(server.stdout_mode, Stdio::Null);
  EXPECT_EQ(server.stderr_mode, Stdio::Null);
  EXPECT_TRUE(server.ends_with_this_process);
  EXPECT_EQ(tracked(h), 1u);
  // In office-local mode the window points at the local server instead of CLOUD_ORIGIN.
  EXPECT_EQ(h.app.fake_window("cloud")->main_webview()->url().value(), "http://127.0.0.1:8768/ui/#/month");

  // The port is now taken for a further "cloud".
  EXPECT_EQ(run_desktop_action(h.app, h.services, "cloud").error(),
            "事務所PCのサーバーの番号（8768）を別のプログラムが使っています。PCを再起動してください");
  EXPECT_EQ(h.launcher->specs().size(), 2u);

  // The tracked server is not a Kaipoke assist: "kaipoke" still starts one,
  // once.
  EXPECT_EQ(run_desktop_action(h.app, h.services, "kaipoke").value(), kStarted);
  EXPECT_EQ(run_desktop_action(h.app, h.services, "kaipoke").value(), "カイポケ補助は起動済みです");
  EXPECT_EQ(tracked(h), 2u);

  // kill_tracked_children kills each tracked child once and leaves the entries in place.
  kill_tracked_children(h.app.state<Processes>());
  EXPECT_EQ(h.launcher->child_for("local-server")->kills(), 1);
  EXPECT_EQ(h.launcher->child_for("kaipoke")->kills(), 1);
  EXPECT_EQ(tracked(h), 2u);  // killed, not removed
}

TEST(DesktopActions, OfficeServerThatFailsToComeUp) {
  struct Case {
    const char* name;
    std::function<void(testing::ChildControl&)> server;
    std::string error;
    int kills;
  };
  // In each case the server is killed once, nothing stays tracked, ai-helper never starts and no
  // window is built; a server whose state cannot be queried gets its own text.
  const Case cases[] = {
      {"exits", [](testing::ChildControl& c) { c.exit_code = 3; }, kServerFailed, 1},
      {"never answers", [](testing::ChildControl&) {}, kServerFailed, 1},
      {"cannot be queried", [](testing::ChildControl& c) { c.query_fails = true; }, "起動状態を確認できません", 1},
  };
  for (const auto& c : cases) {
    DesktopHarness h(/*office_local=*/true);
    h.launcher->on_spawn([&](const platform::ProcessSpec&, testing::ChildControl& child) { c.server(child); });
    EXPECT_EQ(run_desktop_action(h.app, h.services, "cloud").error(), c.error) << c.name;
    EXPECT_EQ(h.launcher->child_for("local-server")->kills(), c.kills) << c.name;
    EXPECT_EQ(tracked(h), 0u);
    EXPECT_EQ(h.launcher->words(), std::vector<std::string>{"local-server"});
    EXPECT_TRUE(h.app.created_windows().empty());
  }
}

TEST(DesktopActions, OfficeServerWaitCountsItsPasses) {
  DesktopHarness h(/*office_local=*/true);
  // Seven passes with no pause; the probe never answers, so every pass runs.
  h.services.office_server_wait = {7, std::chrono::milliseconds(0)};
  EXPECT_EQ(run_desktop_action(h.app, h.services, "cloud").error(), kServerFailed);
  EXPECT_EQ(h.probe->probes(), 1 + 7);  // the port test, then one probe per pass
  // The defaults are 240 passes with a 250 ms pause, 60 s in all, with a poll step shorter than
  // the pause.
  EXPECT_EQ(OfficeServerWait{}.passes, 240);
  EXPECT_EQ(OfficeServerWait{}.pause, std::chrono::milliseconds(250));
  EXPECT_LT(OfficeServerWait{}.poll, OfficeServerWait{}.pause);
}

TEST(DesktopActions, OfficeServerPauseEndsWhenThePortAnswers) {
  using namespace std::chrono_literals;
  DesktopHarness h(/*office_local=*/true);
  // Two passes, each with a 60 s pause that probes every 1 ms.
  h.services.office_server_wait = {2, 60s, 1ms};
  int probes = 0;
  h.probe->set_answer([&] { return ++probes >= 3; });
  platform::ProcessSpec server;
  server.args = {"local-server"};
  auto child = h.launcher->spawn(server).value();
  // wait_for_office_server is called directly on a child spawned by the test, with no action
  // around it.
  EXPECT_TRUE(wait_for_office_server(h.services, *child));
  // The first pass's probe, two tries in its pause (the second finds the
  // port open), then the next pass's probe: the minute's pause ended early.
  EXPECT_EQ(probes, 4);
}

TEST(DesktopActions, TheProgramsEndCutsTheOfficeServerWaitShort) {
  using namespace std::chrono_literals;
  // A minute's pause per pass, with and without polling inside it: the
  // program's end (the thread pause answering false) ends the wait at once,
  // so joining its thread does not hold up the exit.
  for (auto poll : {0ms, 1ms}) {
    DesktopHarness h(/*office_local=*/true);
    h.services.office_server_wait = {240, 60s, poll};
    int pauses = 0;
    // The third pause answers false, so the wait ends at once with kServerFailed whether or not
    // the pause polls.
    h.services.thread_pause = [&](std::chrono::milliseconds) { return ++pauses < 3; };
    platform::ProcessSpec server;
    server.args = {"local-server"};
    auto child = h.launcher->spawn(server).value();
    EXPECT_EQ(wait_for_office_server(h.services, *child), Status(fail(std::string(kServerFailed))));
    EXPECT_EQ(pauses, 3) << poll.count();
  }
}

TEST(DesktopActions, OfficeServerStartFailureAndPoisonedList) {
  {
    DesktopHarness h(/*office_local=*/true);
    h.launcher->fail_word("local-server");
    // A failed server start has its own text.
    EXPECT_EQ(run_desktop_action(h.app, h.services, "cloud").error(), "事務所PCのサーバーを起動できません");
  }
  {
    DesktopHarness h(/*office_local=*/true);
    h.launcher->on_spawn([&](const platform::ProcessSpec&, testing::ChildControl&) {
      // The port answers once the server is spawned, so the wait succeeds and only adding it to
      // the poisoned list fails.
      h.probe->set_answer([] { return true; });
    });
    h.app.state<Processes>().children.poison();
    EXPECT_EQ(run_desktop_action(h.app, h.services, "cloud").error(), "起動状態を確認できません");
    EXPECT_EQ(h.launcher->child_for("local-server")->kills(), 0);  // let go, not killed
    // The server was never added to the list, so kill_tracked_children cannot reach it.
    kill_tracked_children(h.app.state<Processes>());
    EXPECT_EQ(h.launcher->child_for("local-server")->kills(), 0);
  }
}

TEST(DesktopActions, PruneKeepsRunningAndUnknownChildrenInOrder) {
  DesktopHarness h;
  // Four console launches create controls 0 to 3, which are let go; the four spawns below create
  // controls 4 to 7.
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(run_desktop_action(h.app, h.services, "console"));
  std::vector<TrackedChild> children;
  for (int i = 0; i < 4; ++i)
    children.push_back({"console", h.services.launcher->spawn(h.launcher->specs()[0]).value()});
  auto controls = h.launcher->children();
  controls[4]->exit(0);
  controls[6]->fail_queries();
  controls[7]->exit(2);
  // Exited children are dropped, and running or unqueryable ones are kept in their order.
  prune_exited_children(children);
  ASSERT_EQ(children.size(), 2u);
  // The kept children are controls[5] and controls[6], so the expected ids 6 and 7 show that this
  // launcher counts ids from 1.
  EXPECT_EQ(children[0].process->id(), 6);
  EXPECT_EQ(children[1].process->id(), 7);
}

}  // namespace
}  // namespace plenovar
