#include "main/setup.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>

#include "desktop_harness.h"
#include "runtime_fixture.h"

namespace plenovar {
namespace {

using namespace std::chrono_literals;
using testing::DesktopHarness;

const std::string kServerFailed = "事務所PCのサーバーを起動できませんでした";

// A prepared runtime and the hidden "home" the shell creates before set-up.
void prepare(DesktopHarness& h) {
  h.install.write("kit/runtime.lock.json", testing::lock_file_for("archive bytes", "00112233445566ff"));
  h.install.write("runtime/.pack", "00112233445566ff\n");
  shell::WindowSpec home;
  home.label = "home";
  home.visible = false;
  ASSERT_TRUE(h.app.create_window(home));
}

// A prepared runtime: setup_app goes straight to the "cloud" action, and
// "home" (created hidden by the shell) is shown only when that fails.
TEST(SetupApp, ReadyRuntimeOpensTheCloudWindowOrElseShowsAndFocusesHome) {
  for (bool cloud_opens : {true, false}) {
    SCOPED_TRACE(cloud_opens ? "cloud opens" : "cloud fails");
    DesktopHarness h;
    prepare(h);
    if (!cloud_opens) h.launcher->fail_word("ai-helper");

    EXPECT_TRUE(setup_app(h.app, h.services, {})) << "a failed cloud action is no set-up failure";
    h.app.tasks().wait_idle();
    EXPECT_EQ(static_cast<bool>(h.app.get_window("cloud")), cloud_opens);
    EXPECT_FALSE(h.app.get_window("runtime"));
    EXPECT_EQ(h.app.fake_window("home")->operations(),
              cloud_opens ? std::vector<std::string>{"hide"} : (std::vector<std::string>{"show", "focus"}));
    EXPECT_EQ(h.app.exit_code(), std::nullopt);
    EXPECT_EQ(h.app.warm_ups(), 0) << "nothing to wait for, so nothing to overlap";
  }
}

// Office-local mode: the server is started first, the cloud window's engine
// warms up while it comes up, and set-up returns to the event loop without
// waiting for the port; the window follows once the port answers.
TEST(SetupApp, OfficeLocalStartWaitsForTheServerOffTheEventLoop) {
  DesktopHarness h(/*office_local=*/true);
  prepare(h);
  h.services.office_server_wait = {240, 1ms};
  std::promise<void> setup_returned;
  auto returned = setup_returned.get_future().share();
  int probes = 0;
  int warm_ups_while_waiting = -1;
  h.probe->set_answer([&] {
    if (++probes == 1) return false;  // the port test before the start
    // The first probe of the wait: it holds until set-up has returned.
    if (probes == 2) {
      warm_ups_while_waiting = h.app.warm_ups();
      EXPECT_FALSE(h.app.get_window("cloud"));
      return returned.wait_for(30s) == std::future_status::ready;
    }
    return true;
  });

  EXPECT_TRUE(setup_app(h.app, h.services, {}));
  setup_returned.set_value();
  h.app.tasks().wait_idle();

  EXPECT_EQ(h.launcher->words(), (std::vector<std::string>{"local-server", "ai-helper"}));
  EXPECT_EQ(warm_ups_while_waiting, 1);
  EXPECT_EQ(probes, 2) << "the port answered at the wait's first probe once set-up had returned";
  EXPECT_TRUE(h.app.get_window("cloud"));
  EXPECT_EQ(h.app.fake_window("home")->operations(), std::vector<std::string>{"hide"});
  EXPECT_EQ(h.app.exit_code(), std::nullopt);
}

// Every way the office PC server fails ends as before: no cloud window,
// "home" shown and focused, the server killed when it was started.
TEST(SetupApp, OfficeLocalStartFailuresShowHome) {
  struct Case {
    const char* name;
    std::function<void(DesktopHarness&)> arrange;
    std::vector<std::string> words;
    int kills;
    int warm_ups;
  };
  const Case cases[] = {
      {"port taken", [](DesktopHarness& h) { h.probe->set_answer([] { return true; }); }, {}, 0, 0},
      {"server cannot start", [](DesktopHarness& h) { h.launcher->fail_word("local-server"); }, {"local-server"}, 0, 0},
      {"server exits",
       [](DesktopHarness& h) {
         h.launcher->on_spawn([](const platform::ProcessSpec&, testing::ChildControl& c) { c.exit_code = 3; });
       },
       {"local-server"}, 1, 1},
      {"server never answers", [](DesktopHarness&) {}, {"local-server"}, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DesktopHarness h(/*office_local=*/true);
    prepare(h);
    h.services.office_server_wait = {6, 2ms, 1ms};
    c.arrange(h);

    EXPECT_TRUE(setup_app(h.app, h.services, {}));
    h.app.tasks().wait_idle();
    EXPECT_FALSE(h.app.get_window("cloud"));
    EXPECT_EQ(h.app.fake_window("home")->operations(), (std::vector<std::string>{"show", "focus"}));
    EXPECT_EQ(h.launcher->words(), c.words);
    if (c.kills > 0) {
      EXPECT_EQ(h.launcher->child_for("local-server")->kills(), c.kills);
    }
    EXPECT_EQ(h.app.warm_ups(), c.warm_ups);
    EXPECT_EQ(h.app.exit_code(), std::nullopt);
  }
}

// A broken invariant in the "cloud" action is still one of set-up's: the
// process ends with 101 rather than the task alone.
TEST(SetupApp, BrokenInvariantInTheStartUpActionEndsWith101) {
  DesktopHarness h;
  prepare(h);
  h.launcher->on_spawn([](const platform::ProcessSpec&, testing::ChildControl&) {
    throw std::runtime_error("cannot start a thread");
  });
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(setup_app(h.app, h.services, {}));
  h.app.tasks().wait_idle();
  std::string report = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(h.app.exit_code(), 101);
  EXPECT_NE(report.find("cannot start a thread"), std::string::npos) << report;
}

}  // namespace
}  // namespace plenovar
