#include "main/setup.h"

#include <gtest/gtest.h>

#include "desktop_harness.h"
#include "runtime_fixture.h"

namespace plenovar {
namespace {

using testing::DesktopHarness;

// A prepared runtime: setup_app goes straight to the "cloud" action, and
// "home" (created hidden by the shell) is shown only when that fails.
TEST(SetupApp, ReadyRuntimeOpensTheCloudWindowOrElseShowsAndFocusesHome) {
  for (bool cloud_opens : {true, false}) {
    SCOPED_TRACE(cloud_opens ? "cloud opens" : "cloud fails");
    DesktopHarness h;
    h.install.write("kit/runtime.lock.json", testing::lock_file_for("archive bytes", "00112233445566ff"));
    h.install.write("runtime/.pack", "00112233445566ff\n");
    shell::WindowSpec home;
    home.label = "home";
    home.visible = false;
    ASSERT_TRUE(h.app.create_window(home));
    if (!cloud_opens) h.launcher->fail_word("ai-helper");

    EXPECT_TRUE(setup_app(h.app, h.services, {})) << "a failed cloud action is no set-up failure";
    h.app.tasks().wait_idle();
    EXPECT_EQ(static_cast<bool>(h.app.get_window("cloud")), cloud_opens);
    EXPECT_FALSE(h.app.get_window("runtime"));
    EXPECT_EQ(h.app.fake_window("home")->operations(),
              cloud_opens ? std::vector<std::string>{"hide"} : (std::vector<std::string>{"show", "focus"}));
    EXPECT_EQ(h.app.exit_code(), std::nullopt);
  }
}

}  // namespace
}  // namespace plenovar
