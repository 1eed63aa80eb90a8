/*
 * Tests for the split of the cloud window between the cloud page and the inline AI panel.
 * stored_panel_width clamps a requested width, and panel_width and inline_layout derive the
 * rectangles from a logical window size, the open flag and the stored width. layout_inline_panel
 * applies those rectangles, through a FakeApp, to the cloud window's main webview and its
 * ai-inline child. The fixture registers the managed states before it creates a 1000x700 cloud
 * window, because layout reads the InlineOpen and InlineWidth states; only the tests that need the
 * panel add it.
 */
#include "ai/inline_layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/managed_states.h"
#include "fake_shell.h"
#include "main/window_events.h"

namespace plenovar {
namespace {

using shell::LogicalRect;
using testing::FakeApp;

// Compares each field with EXPECT_DOUBLE_EQ and tags any failure with what, so a table row can be
// traced.
void expect_rect(const LogicalRect& actual, const LogicalRect& expected, const std::string& what) {
  EXPECT_DOUBLE_EQ(actual.x, expected.x) << what;
  EXPECT_DOUBLE_EQ(actual.y, expected.y) << what;
  EXPECT_DOUBLE_EQ(actual.width, expected.width) << what;
  EXPECT_DOUBLE_EQ(actual.height, expected.height) << what;
}

TEST(InlineLayout, StoredWidthIsKeptBetween320And1600) {
  const std::pair<double, double> cases[] = {
      {100, 320}, {320, 320}, {700.5, 700.5}, {1600, 1600}, {5000, 1600}, {-7, 320}};
  // Widths below 320, negatives included, become 320, widths above 1600 become 1600, and widths in
  // between are kept, fractions included.
  for (auto [asked, stored] : cases) EXPECT_DOUBLE_EQ(stored_panel_width(asked), stored) << asked;
}

TEST(InlineLayout, ArithmeticTable) {
  struct Case {
    double w, h;
    bool open;
    double stored;
    LogicalRect cloud, panel;
  };
  // Worked row: with a 1000-wide window and a stored 900, the cloud page keeps 400, so the panel
  // gets 1000 - 400 = 600 and starts at x 400.
  const Case cases[] = {
      // The cloud page keeps the rest of an open panel's window.
      {1000, 700, true, 480, {0, 0, 520, 700}, {520, 0, 480, 700}},
      // At 720 the panel is held to 320 so that the cloud page keeps 400.
      {720, 500, true, 1600, {0, 0, 400, 500}, {400, 0, 320, 500}},
      // Narrower than 320: the panel takes the whole window.
      {300, 400, true, 480, {0, 0, 0, 400}, {0, 0, 300, 400}},
      {2200, 900, true, 1600, {0, 0, 600, 900}, {600, 0, 1600, 900}},
      // Between 720 and the asked width + 400 the cloud page keeps exactly 400.
      {1000, 700, true, 900, {0, 0, 400, 700}, {400, 0, 600, 700}},
      // A closed panel sits hidden, 1 wide, just beyond the right edge.
      {1000, 700, false, 900, {0, 0, 1000, 700}, {1000, 0, 1, 700}},
      {0, 0, true, 480, {0, 0, 0, 0}, {0, 0, 1, 0}},
  };
  for (const auto& c : cases) {
    // Every row is checked for both rectangles, and the label carries the window width, the open
    // state and the stored width.
    auto layout = inline_layout(c.w, c.h, c.open, c.stored);
    std::string what = std::to_string(c.w) + (c.open ? " open " : " closed ") + std::to_string(c.stored);
    expect_rect(layout.cloud, c.cloud, "cloud " + what);
    expect_rect(layout.panel, c.panel, "panel " + what);
  }
}

TEST(InlineLayout, NotANumberFallsBackToTheOtherOperand) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // M falls to 320 and G to K when W is not a number.
  EXPECT_DOUBLE_EQ(panel_width(nan, true, 900), 320);
  // panel_width gives 0 for a closed panel, even though inline_layout still places the panel 1
  // wide.
  EXPECT_DOUBLE_EQ(panel_width(nan, false, 900), 0);
}

class LayoutTest : public ::testing::Test {
 protected:
  // Each test gets a FakeApp with a cloud window whose logical inner size is 1000x700.
  LayoutTest() {
    register_managed_states(app.managed());
    shell::WindowSpec spec;
    spec.label = "cloud";
    spec.inner_size = {1000, 700};
    (void)app.create_window(spec);
    cloud = app.fake_window("cloud");
  }
  // Adds the ai-inline child with bounds of 480x800, which the layout overwrites.
  std::shared_ptr<testing::FakeWebview> add_panel() {
    shell::ChildWebviewSpec spec;
    spec.webview.label = "ai-inline";
    spec.bounds = {0, 0, 480, 800};
    (void)cloud->add_child_webview(spec);
    return app.fake_webview("ai-inline");
  }
  // Writes the InlineOpen flag under its lock, which is the flag layout_inline_panel reads.
  void set_open(bool open) { *app.state<InlineOpen>().open.lock() = open; }

  FakeApp app;
  std::shared_ptr<testing::FakeWindow> cloud;
};

TEST_F(LayoutTest, PhysicalSizeIsDividedByTheScaleFactor) {
  auto panel = add_panel();
  // A physical size of 2000x1400 at scale 2 is a logical 1000x700, so with a stored width of 480
  // the cloud page gets 520 and the panel 480.
  cloud->set_inner_size({2000, 1400});
  cloud->set_scale_factor(2.0);
  set_open(true);
  ASSERT_TRUE(layout_inline_panel(app));
  auto page = cloud->main_webview();
  // After layout, the main page is no longer auto-resized; it keeps the bounds it was given.
  EXPECT_FALSE(page->auto_resize());
  expect_rect(*page->bounds(), {0, 0, 520, 700}, "cloud");
  expect_rect(*panel->bounds(), {520, 0, 480, 700}, "panel");
  EXPECT_TRUE(panel->visible());

  set_open(false);
  ASSERT_TRUE(layout_inline_panel(app));
  // When the panel is closed, the cloud page takes the full width and the panel is hidden, 1 wide,
  // at x 1000.
  expect_rect(*page->bounds(), {0, 0, 1000, 700}, "cloud closed");
  expect_rect(*panel->bounds(), {1000, 0, 1, 700}, "panel closed");
  EXPECT_FALSE(panel->visible());
}

TEST_F(LayoutTest, WithoutAPanelOnlyTheCloudPageIsPlaced) {
  set_open(true);
  // With no ai-inline webview, the call still succeeds and gives the cloud page only the
  // open-panel share of 520.
  ASSERT_TRUE(layout_inline_panel(app));
  expect_rect(*cloud->main_webview()->bounds(), {0, 0, 520, 700}, "cloud");
}

TEST_F(LayoutTest, Failures) {
  FakeApp empty;
  register_managed_states(empty.managed());
  // With no cloud window, the call fails with the fixed message.
  EXPECT_EQ(layout_inline_panel(empty).error(), "本体を開いてください");

  auto panel = add_panel();
  panel->fail_operations("panel gone");
  EXPECT_EQ(layout_inline_panel(app).error(), "panel gone");
  // The main page is placed before the panel, so when the panel fails the cloud page already holds
  // its closed-panel full width.
  expect_rect(*cloud->main_webview()->bounds(), {0, 0, 1000, 700}, "the cloud page is already placed");

  cloud->main_webview()->fail_operations("page gone");
  // Errors from the main page and from the window itself come back unchanged as the call's error.
  EXPECT_EQ(layout_inline_panel(app).error(), "page gone");
  cloud->fail_operations("window gone");
  EXPECT_EQ(layout_inline_panel(app).error(), "window gone");
}

TEST_F(LayoutTest, PoisonedLocks) {
  add_panel();
  // A closed panel never reads the width.
  app.state<InlineWidth>().width.poison();
  // The panel is still closed here, so the poisoned width has no effect; the width is read only
  // after set_open(true).
  EXPECT_TRUE(layout_inline_panel(app));
  set_open(true);
  EXPECT_EQ(layout_inline_panel(app).error(), std::string(kPoisonedLock));
  app.state<InlineOpen>().open.poison();
  // A poisoned open flag fails the layout whichever way the panel is set.
  EXPECT_EQ(layout_inline_panel(app).error(), std::string(kPoisonedLock));
}

TEST_F(LayoutTest, ResizingCloudLaysThePanelOutAgain) {
  // handle_window_event runs the layout again on Resized: a 2200 width with the panel at 480 puts
  // the panel at x 1720.
  app.set_window_event_handler(handle_window_event);
  auto panel = add_panel();
  set_open(true);
  cloud->set_inner_size({2200, 900});
  app.send_event("cloud", {shell::WindowEventKind::Resized, {2200, 900}});
  expect_rect(*panel->bounds(), {1720, 0, 480, 900}, "panel");
  // A failing layout is not the event's concern.
  app.state<InlineOpen>().open.poison();
  app.send_event("cloud", {shell::WindowEventKind::Resized, {2200, 900}});
  // exit_code stays empty, so the handler did not end the app over the layout error.
  EXPECT_FALSE(app.exit_code());
}

}  // namespace
}  // namespace plenovar
