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

TEST_F(WindowEventsTest, HomeOrRuntimeEndTheProcessOnlyWithoutCloud) {
  for (const char* label : {"home", "runtime"}) {
    FakeApp fresh;
    register_managed_states(fresh.managed());
    fresh.set_window_event_handler(handle_window_event);
    shell::WindowSpec spec;
    spec.label = label;
    fresh.create_window(spec);
    spec.label = "cloud";
    fresh.create_window(spec);
    fresh.get_window(label)->close();
    EXPECT_FALSE(fresh.exit_code()) << label << " closed while cloud exists";

    spec.label = label;
    fresh.create_window(spec);
    fresh.send_event("cloud", WindowEvent{WindowEventKind::Resized});
    EXPECT_FALSE(fresh.exit_code()) << "a resize ends nothing";
  }

  for (const char* label : {"home", "runtime"}) {
    FakeApp alone;
    register_managed_states(alone.managed());
    alone.set_window_event_handler(handle_window_event);
    shell::WindowSpec spec;
    spec.label = label;
    alone.create_window(spec);
    alone.get_window(label)->close();
    EXPECT_EQ(alone.exit_code(), 0) << label << " closed with no cloud window";
  }
}

TEST_F(WindowEventsTest, ApprovalEndsNothing) {
  open("home", false);
  open("approval");
  app.get_window("approval")->close();
  EXPECT_FALSE(app.get_window("approval"));
  EXPECT_FALSE(app.exit_code());
  EXPECT_TRUE(app.get_window("home"));
}

TEST(WindowEvents, UpdatesEndsTheProcessOnlyWhenNothingElseIsShown) {
  struct Case {
    std::vector<std::pair<const char*, bool>> others;  // label, visible
    bool exits;
  };
  const Case cases[] = {
      {{{"home", false}}, true},  // --check-for-updates
      {{}, true},
      {{{"home", false}, {"cloud", true}}, false},
      {{{"home", true}}, false},  // "cloud" failed and "home" is shown
      {{{"home", false}, {"runtime", true}}, false},  // an update found while preparing
      {{{"home", false}, {"approval", true}}, false},
  };
  for (const auto& c : cases) {
    FakeApp app;
    register_managed_states(app.managed());
    app.set_window_event_handler(handle_window_event);
    std::string shown;
    for (const auto& [label, visible] : c.others) {
      shell::WindowSpec spec;
      spec.label = label;
      spec.visible = visible;
      ASSERT_TRUE(app.create_window(spec));
      shown += std::string(label) + (visible ? " " : " (hidden) ");
    }
    shell::WindowSpec updates;
    updates.label = "updates";
    ASSERT_TRUE(app.create_window(updates));
    app.get_window("updates")->close();
    EXPECT_EQ(app.exit_code().has_value(), c.exits) << shown;
    if (c.exits) {
      EXPECT_EQ(app.exit_code(), 0);
    }
  }
}

}  // namespace
}  // namespace plenovar
