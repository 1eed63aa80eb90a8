/*
 * Drives handle_window_event through a FakeApp that has the managed states registered, and checks
 * what closing each labelled window does. Closing "ai" only hides it. Closing "cloud" kills every
 * child in the Processes state, even when a kill fails or the list is poisoned, and then exits
 * with 0. A table of window layouts then checks, after each close by the user, whether the process
 * has ended. Whether it ends depends on which window was closed and which shown windows remain,
 * and a hidden window never keeps the process alive.
 */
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

// A child that never exits: try_wait always reports no status. kill bumps a counter owned by the
// test, and when built with fails it also returns a failure, so the handler's loop over the kills
// can be watched past an error.
class CountingChild : public platform::Child {
 public:
  // kills points at a counter owned by the test, which must outlive this child.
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

// Sets up the app like start-up does. The Processes state is registered here because the handler
// and the tests look it up through app.state.
class WindowEventsTest : public ::testing::Test {
 protected:
  WindowEventsTest() {
    register_managed_states(app.managed());
    app.set_window_event_handler(handle_window_event);
  }
  // ASSERT_TRUE inside a void helper only returns from the helper, so the test itself carries on
  // after a failed create.
  void open(const char* label, bool visible = true) {
    shell::WindowSpec spec;
    spec.label = label;
    spec.visible = visible;
    ASSERT_TRUE(app.create_window(spec));
  }
  FakeApp app;
};

// After a close, the "ai" window is still there, its last operation was "hide", and no exit code
// is set.
TEST_F(WindowEventsTest, ClosingTheAiWindowOnlyHidesIt) {
  open("ai");
  ASSERT_TRUE(app.get_window("ai")->close());
  auto ai = app.fake_window("ai");
  ASSERT_TRUE(ai) << "the window must survive";
  EXPECT_EQ(ai->operations().back(), "hide");
  EXPECT_FALSE(app.exit_code());
}

// The first child fails its kill, and both kills are still counted. The list keeps both entries
// afterwards, so the handler kills the children without removing them.
TEST_F(WindowEventsTest, DestroyingCloudKillsEveryTrackedChildThenExits) {
  int kills = 0;
  {
    // The lock is released at the closing brace, before the close, so the handler and the later
    // size check can take the list.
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

// Once the list is poisoned, the handler does not reach the child, so no kill is counted, yet the
// exit code is still 0.
TEST_F(WindowEventsTest, PoisonedProcessListSkipsKillsButStillExits) {
  int kills = 0;
  app.state<Processes>().children.lock()->push_back({"kaipoke", std::make_unique<CountingChild>(&kills)});
  app.state<Processes>().children.poison();
  open("cloud");
  app.get_window("cloud")->close();
  EXPECT_EQ(kills, 0);
  EXPECT_EQ(app.exit_code(), 0);
}

// Windows open side by side (label, shown), then closed one after another
// by the user: after each close, whether the program has ended.
TEST(WindowEvents, WhichClosedWindowEndsTheProcess) {
  // ended[i] belongs to closed[i]. A case lists only the closes it checks, so a case may leave
  // windows open.
  struct Case {
    std::vector<std::pair<const char*, bool>> open;
    std::vector<const char*> closed;  // in this order
    std::vector<bool> ended;          // after each close
  };
  const Case cases[] = {
      {{{"home", true}}, {"home"}, {true}},
      {{{"home", false}, {"runtime", true}}, {"runtime"}, {true}},
      {{{"cloud", true}, {"home", true}}, {"home"}, {false}},
      {{{"home", false}, {"cloud", true}, {"runtime", true}}, {"runtime"}, {false}},
      {{{"home", false}, {"cloud", true}, {"approval", true}}, {"approval"}, {false}},
      {{{"home", false}, {"cloud", true}, {"updates", true}}, {"updates"}, {false}},
      // --check-for-updates: "updates" beside the hidden "home".
      {{{"home", false}, {"updates", true}}, {"updates"}, {true}},
      {{{"updates", true}}, {"updates"}, {true}},
      // "cloud" failed and "home" is shown.
      {{{"home", true}, {"updates", true}}, {"updates", "home"}, {false, true}},
      {{{"home", true}, {"updates", true}}, {"home"}, {true}},
      {{{"home", true}, {"approval", true}}, {"approval", "home"}, {false, true}},
      // An update found, or an approval asked for, while the runtime prepares.
      {{{"home", false}, {"runtime", true}, {"updates", true}}, {"updates", "runtime"},
       {false, true}},
      {{{"home", false}, {"runtime", true}, {"approval", true}}, {"approval", "runtime"},
       {false, true}},
      {{{"home", false}, {"runtime", true}, {"approval", true}}, {"runtime"}, {true}},
      // --check-for-updates with an approval asked for: the last one closed ends it.
      {{{"home", false}, {"updates", true}, {"approval", true}}, {"updates", "approval"},
       {false, true}},
      {{{"home", false}, {"updates", true}, {"approval", true}}, {"approval", "updates"},
       {false, true}},
      {{{"home", false}, {"approval", true}}, {"approval"}, {true}},
      // The hidden AI window is nothing to see.
      {{{"home", false}, {"ai", false}, {"approval", true}}, {"approval"}, {true}},
  };
  // Each case gets a fresh FakeApp, so no exit code or window carries over from one case to the
  // next.
  for (const auto& c : cases) {
    FakeApp app;
    register_managed_states(app.managed());
    app.set_window_event_handler(handle_window_event);
    // Builds a description of the case, such as "open: home (hidden) runtime; closed: runtime",
    // for the failure messages.
    std::string shown = "open:";
    for (const auto& [label, visible] : c.open) {
      shell::WindowSpec spec;
      spec.label = label;
      spec.visible = visible;
      ASSERT_TRUE(app.create_window(spec));
      shown += std::string(" ") + label + (visible ? "" : " (hidden)");
    }
    // The Resized event goes to "cloud" even in cases that open no cloud window, and it must leave
    // the exit code unset.
    app.send_event("cloud", WindowEvent{WindowEventKind::Resized});
    ASSERT_FALSE(app.exit_code()) << "a resize ends nothing";
    shown += "; closed:";
    for (std::size_t i = 0; i < c.closed.size(); ++i) {
      shown += std::string(" ") + c.closed[i];
      ASSERT_TRUE(app.get_window(c.closed[i])->close());
      EXPECT_EQ(app.exit_code().has_value(), c.ended[i]) << shown;
    }
    // Whenever the process ended, it ended with 0.
    EXPECT_EQ(app.exit_code().value_or(0), 0);
  }
}

}  // namespace
}  // namespace plenovar
