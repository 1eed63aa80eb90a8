#include "main/window_events.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "app/managed_states.h"
#include "fake_shell.h"

namespace plenovar {
namespace {

using shell::WindowEvent;
using shell::WindowEventKind;
using testing::FakeApp;

class CountingChild : public platform::Child {
 public:
  explicit CountingChild(int* kills, bool fails = false) : kills_(kills), fails_(fails) {}
  int id() const override { return 1; }
  Result<std::optional<int>> try_wait() override { return std::optional<int>{}; }
  Status kill() override {
    ++*kills_;
    if (fails_) return fail("already exited");
    return {};
  }
  Status write_stdin_and_close(std::string_view) override { return {}; }
  Result<platform::ProcessOutput> wait_with_output() override { return platform::ProcessOutput{}; }

 private:
  int* kills_;
  bool fails_;
};

class WindowEventsTest : public ::testing::Test {
 protected:
  WindowEventsTest() {
    register_managed_states(app.managed());
    app.set_window_event_handler(handle_window_event);
  }
  void open(const char* label, bool visible = true) {
    shell::WindowSpec spec;
    spec.label = label;
    spec.visible = visible;
    ASSERT_TRUE(app.create_window(spec));
  }
  FakeApp app;
};

TEST_F(WindowEventsTest, ClosingTheAiWindowOnlyHidesIt) {
  open("ai");
  ASSERT_TRUE(app.get_window("ai")->close());
  auto ai = app.fake_window("ai");
  ASSERT_TRUE(ai) << "the window must survive";
  EXPECT_EQ(ai->operations().back(), "hide");
  EXPECT_FALSE(app.exit_code());
}

TEST_F(WindowEventsTest, DestroyingCloudKillsEveryTrackedChildThenExits) {
  int kills = 0;
  {
    auto children = app.state<Processes>().children.lock();
    children->push_back({"local-server", std::make_unique<CountingChild>(&kills, /*fails=*/true)});
    children->push_back({"kaipoke", std::make_unique<CountingChild>(&kills)});
  }
  open("home", false);
  open("cloud");
  ASSERT_TRUE(app.get_window("cloud")->close());
  EXPECT_EQ(kills, 2) << "a failing kill must not stop the others";
  EXPECT_EQ(app.state<Processes>().children.lock()->size(), 2u);
  EXPECT_EQ(app.exit_code(), 0);
}

TEST_F(WindowEventsTest, PoisonedProcessListSkipsKillsButStillExits) {
  int kills = 0;
  app.state<Processes>().children.lock()->push_back({"kaipoke", std::make_unique<CountingChild>(&kills)});
  app.state<Processes>().children.poison();
  open("cloud");
  app.get_window("cloud")->close();
  EXPECT_EQ(kills, 0);
  EXPECT_EQ(app.exit_code(), 0);
}

TEST(WindowEvents, WhichClosedWindowEndsTheProcess) {
  struct Case {
    const char* closed;
    std::vector<std::pair<const char*, bool>> others;  // label, visible
    bool exits;
  };
  const Case cases[] = {
      {"home", {}, true},
      {"runtime", {{"home", false}}, true},
      {"home", {{"cloud", true}}, false},
      {"runtime", {{"home", false}, {"cloud", true}}, false},
      {"approval", {{"home", false}}, false},
      // "updates" ends it only when nothing else is left to see.
      {"updates", {{"home", false}}, true},  // --check-for-updates
      {"updates", {}, true},
      {"updates", {{"home", false}, {"cloud", true}}, false},
      {"updates", {{"home", true}}, false},  // "cloud" failed and "home" is shown
      {"updates", {{"home", false}, {"runtime", true}}, false},  // an update found while preparing
      {"updates", {{"home", false}, {"approval", true}}, false},
  };
  for (const auto& c : cases) {
    FakeApp app;
    register_managed_states(app.managed());
    app.set_window_event_handler(handle_window_event);
    std::string shown = std::string(c.closed) + " closed beside: ";
    for (const auto& [label, visible] : c.others) {
      shell::WindowSpec spec;
      spec.label = label;
      spec.visible = visible;
      ASSERT_TRUE(app.create_window(spec));
      shown += std::string(label) + (visible ? " " : " (hidden) ");
    }
    shell::WindowSpec closed;
    closed.label = c.closed;
    ASSERT_TRUE(app.create_window(closed));
    app.send_event("cloud", WindowEvent{WindowEventKind::Resized});
    ASSERT_FALSE(app.exit_code()) << "a resize ends nothing";
    app.get_window(c.closed)->close();
    EXPECT_EQ(app.exit_code().has_value(), c.exits) << shown;
    EXPECT_EQ(app.exit_code().value_or(0), 0);
  }
}

}  // namespace
}  // namespace plenovar
