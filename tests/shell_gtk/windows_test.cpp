// Windows, child webviews and the application's exit codes in the real
// engine, driven from a worker thread as command bodies do.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <gtk/gtk.h>

#include "shell_fixture.h"

namespace plenovar::testing {
namespace {

using namespace std::chrono_literals;

// Most tests here start the real shell with pages served by the fixture, drive windows and child
// webviews from a task spawned in set-up, and read back what the pages send through the `report`
// command. Helpers have a view report its size and visibility with kReportSize, poll until the
// wanted report arrives, find GTK toplevels by title, and list this process's web processes from
// /proc. GTK state is read only on the UI thread, through run_on_ui_thread, and handed back to the
// worker. The value test.run returns is the application's exit code, which the tests check.
constexpr const char* kReportSize = R"(__PLENOVAR__.invoke('report', {
  w: innerWidth, h: innerHeight, visible: document.visibilityState }))";

// Counts every report from any webview, so `count` is a running total over the whole run rather
// than a count for one view.
bool wait_for_calls(const ShellTest& test, std::size_t count) {
  return eventually([&] { return test.calls_of("report").size() >= count; });
}

// Has the view report its size and visibility until the report is the one
// wanted (the engine lays out and shows a view in its own time); the last
// report.
shell::Json report_until(const ShellTest& test, shell::Webview& view,
                         const std::function<bool(const shell::Json&)>& wanted) {
  shell::Json last;
  eventually([&] {
    // Taken before the eval, so only a report arriving after this request can satisfy the wait
    // below.
    std::size_t before = test.calls_of("report").size();
    (void)view.eval(kReportSize);
    // Returning true ends the polling, so a view that never answers does not keep the loop going;
    // `last` then still holds the previous report, or null on the first round.
    if (!wait_for_calls(test, before + 1)) return true;  // no report: give up
    last = test.calls_of("report").back().args;
    return wanted(last);
  });
  return last;
}

// Missing fields read as -1, so a report without sizes never equals a wanted pair such as (300,
// 150).
std::pair<int, int> size_of(const shell::Json& report) {
  return {report.value("w", -1), report.value("h", -1)};
}

GtkWindow* toplevel_titled(const char* title) {
  GList* all = gtk_window_list_toplevels();
  GtkWindow* found = nullptr;
  for (GList* each = all; each; each = each->next)
    if (g_strcmp0(gtk_window_get_title(GTK_WINDOW(each->data)), title) == 0)
      found = GTK_WINDOW(each->data);
  g_list_free(all);
  return found;
}

// This process's web processes: its children that the engine names so.
std::vector<int> web_processes() {
  std::vector<int> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    // Only entries whose names are all digits are processes; names such as `self` are skipped.
    if (entry.path().filename().string().find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream file(entry.path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The command name sits in parentheses and may itself hold spaces or parentheses, so the last
    // ") " marks its end.
    auto open = stat.find(" ("), close = stat.rfind(") ");
    if (open == std::string::npos || close == std::string::npos) continue;
    std::string name = stat.substr(open + 2, close - open - 2);
    // close + 4 steps over ") ", the one-letter state and a space to the parent id: in "123
    // (WebKitWebProces) S 100 ..." it lands on "100".
    int parent = std::atoi(stat.c_str() + close + 4);
    // The kernel cuts command names to 15 characters, hence the shortened prefix; atoi on the
    // start of the line reads the process's own id.
    if (parent == getpid() && name.starts_with("WebKitWebProces")) found.push_back(std::atoi(stat.c_str()));
  }
  // Sorted, so lists taken at different times compare equal whatever order /proc lists them in.
  std::sort(found.begin(), found.end());
  return found;
}

// A warmed-up engine: the web process runs before any window asks for it,
// and the next window's page runs there, with its own scripts and channel.
TEST(Windows, WarmedUpEngineCarriesTheNextWindowsPage) {
  ShellTest test;
  test.pages->add("index.html", "<!doctype html><script>__PLENOVAR__.invoke('report', {})</script>");
  std::vector<int> warmed, after;
  test.setup = [&](shell::App& app) -> Status {
    // The warm-up runs before any window exists; the task then polls until a web process child
    // appears.
    app.warm_up_webview();
    app.tasks().spawn([&] {
      eventually([&] {
        warmed = web_processes();
        return !warmed.empty();
      });
      // A window that cannot be created ends the run with 1, so the failure shows in the exit
      // code.
      if (!app.create_window(app_window("main", "index.html"))) return app.exit(1);
      wait_for_calls(test, 1);
      after = web_processes();
      app.exit(0);
    });
    return {};
  };
  ::testing::internal::CaptureStderr();
  ASSERT_EQ(test.run(), 0);
  std::string engine_report = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(engine_report.find("CRITICAL"), std::string::npos) << engine_report;
  ASSERT_EQ(warmed.size(), 1u) << "the warm-up starts one web process";
  // The same process ids after the page has reported: no second web process was started for the
  // window.
  EXPECT_EQ(after, warmed) << "the window's page runs in it";
  ASSERT_EQ(test.calls_of("report").size(), 1u);
  EXPECT_EQ(test.calls_of("report")[0].webview, "main");
}

TEST(Windows, ChildWebviewBoundsVisibilityAndCallingWindow) {
  ShellTest test;
  test.pages->add("index.html", "<!doctype html><script>__PLENOVAR__.invoke('report', {})</script>");
  test.pages->add("child.html", std::string("<!doctype html><script>onload = () => ") +
                                    kReportSize + "</script>");
  test.configured_windows = {app_window("main", "index.html")};
  shell::Json moved, hidden, shown;
  test.setup = [&](shell::App& app) -> Status {
    app.tasks().spawn([&] {
      // The main page's load report comes first, so the child's load report is known to be the
      // second.
      wait_for_calls(test, 1);
      auto window = app.get_window("main");
      shell::ChildWebviewSpec spec;
      spec.webview.label = "child";
      spec.webview.address = shell::PageAddress::app_page("child.html");
      spec.bounds = {100, 50, 200, 100};
      auto child = window->add_child_webview(spec);
      if (!child) return app.exit(1);
      wait_for_calls(test, 2);
      (void)(*child)->set_bounds({0, 0, 300, 150});
      moved = report_until(test, **child, [](const auto& r) { return size_of(r) == std::pair(300, 150); });
      (void)(*child)->hide();
      hidden = report_until(test, **child, [](const auto& r) { return r.value("visible", "") == "hidden"; });
      (void)(*child)->show();
      shown = report_until(test, **child, [](const auto& r) { return r.value("visible", "") == "visible"; });
      app.exit(0);
    });
    return {};
  };

  ASSERT_EQ(test.run(), 0);
  auto reports = test.calls_of("report");
  ASSERT_GE(reports.size(), 2u);
  // A window holding one webview is handed to the call; once the child is added, `main` holds two,
  // so the child's call carries the error instead.
  EXPECT_EQ(reports[0].window_error, "");  // one webview: the window is handed over
  EXPECT_EQ(reports[1].webview, "child");
  EXPECT_EQ(reports[1].window_error, "window `main` holds several webviews");
  // The child's first report shows the bounds it was created with, 200 by 100.
  EXPECT_EQ(size_of(reports[1].args), std::pair(200, 100));
  EXPECT_EQ(size_of(moved), std::pair(300, 150)) << moved.dump();
  EXPECT_EQ(hidden.value("visible", ""), "hidden") << hidden.dump();
  EXPECT_EQ(shown.value("visible", ""), "visible") << shown.dump();
}

TEST(Windows, MaximizedKeepAboveAndAutoResizedChild) {
  ShellTest test;
  test.pages->add("index.html", "<!doctype html>main");
  // The child reports on load and on every resize, so the newest report follows the panel's
  // current size.
  test.pages->add("child.html", std::string("<!doctype html><script>onload = onresize = () => ") +
                                    kReportSize + "</script>");
  auto window = app_window("big", "index.html");
  window.inner_size = {800, 600};
  window.always_on_top = true;
  test.configured_windows = {window};

  GdkWindowState state{};
  shell::PhysicalSize inner{};
  shell::Json panel;
  // The panel kept its share of the window: the right half, full height.
  auto right_half = [&] {
    return panel.is_object() && std::abs(panel.value("w", -1.0) - inner.width / 2.0) <= 2 &&
           std::abs(panel.value("h", -1.0) - inner.height) <= 2;
  };
  test.setup = [&](shell::App& app) -> Status {
    shell::ChildWebviewSpec spec;
    spec.webview.label = "panel";
    spec.webview.address = shell::PageAddress::app_page("child.html");
    spec.bounds = {400, 0, 400, 600};  // the right half
    spec.auto_resize = true;
    if (auto child = app.get_window("big")->add_child_webview(spec); !child)
      return fail(child.error());
    app.tasks().spawn([&] {
      wait_for_calls(test, 1);
      // The toplevel of window `big` is found by the title "test big".
      app.run_on_ui_thread([] { gtk_window_maximize(toplevel_titled("test big")); });
      // The window manager maximizes, then the panel follows, each in its
      // own time.
      eventually([&] {
        state = on_ui_thread(app, [] {
          return gdk_window_get_state(gtk_widget_get_window(GTK_WIDGET(toplevel_titled("test big"))));
        });
        inner = app.get_window("big")->inner_size().value_or(shell::PhysicalSize{});
        auto reports = test.calls_of("report");
        panel = reports.empty() ? shell::Json() : reports.back().args;
        // Wider than 1500 means the window really grew beyond its configured 800.
        return (state & GDK_WINDOW_STATE_MAXIMIZED) && inner.width > 1500 && right_half();
      });
      app.exit(0);
    });
    return {};
  };

  ASSERT_EQ(test.run(), 0);
  EXPECT_TRUE(state & GDK_WINDOW_STATE_MAXIMIZED);
  EXPECT_TRUE(state & GDK_WINDOW_STATE_ABOVE);
  EXPECT_GT(inner.width, 1500u);
  EXPECT_TRUE(right_half()) << panel.dump() << " in " << inner.width << "x" << inner.height;
}

TEST(Windows, RefusedCloseKeepsTheWindowAndTheLastCloseEndsWithZero) {
  ShellTest test;
  test.pages->add("index.html", "<!doctype html>hello");
  auto window = app_window("keep", "index.html");
  test.configured_windows = {window};
  std::vector<shell::WindowEventKind> events;
  bool still_there_after_refusal = false;
  // Resize events are left out because their number varies; only the first close request is
  // refused, so the second goes through.
  test.on_window_event = [&](shell::Window&, shell::WindowEvent& event) {
    if (event.kind == shell::WindowEventKind::Resized) return;
    events.push_back(event.kind);
    if (event.kind == shell::WindowEventKind::CloseRequested && events.size() == 1)
      event.prevent_close();
  };
  test.setup = [&](shell::App& app) -> Status {
    app.tasks().spawn([&] {
      std::this_thread::sleep_for(300ms);
      (void)app.get_window("keep")->close();
      // Read between the two closes: after the refused one the window must still exist and be
      // visible, and the second close, of the only window, ends the run with 0.
      still_there_after_refusal = app.get_window("keep") &&
                                  app.get_window("keep")->is_visible().value_or(false);
      (void)app.get_window("keep")->close();
    });
    return {};
  };

  ASSERT_EQ(test.run(), 0);
  EXPECT_TRUE(still_there_after_refusal);
  using enum shell::WindowEventKind;
  // Both requests are seen, then the single destruction.
  EXPECT_EQ(events, (std::vector{CloseRequested, CloseRequested, Destroyed}));
}

// The state of a toplevel, read on the UI thread.
struct Shown {
  bool visible = false;
  bool minimized = false;
  bool active = false;
};

Shown shown(shell::App& app, const char* title) {
  // The promise carries the state from the UI thread; get blocks the worker until the UI thread
  // has filled it. A window without a GdkWindow yet reads as not minimized.
  std::promise<Shown> answer;
  app.run_on_ui_thread([&] {
    GtkWindow* window = toplevel_titled(title);
    GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
    answer.set_value({gtk_widget_get_visible(GTK_WIDGET(window)) != FALSE,
                      surface && (gdk_window_get_state(surface) & GDK_WINDOW_STATE_ICONIFIED),
                      gtk_window_is_active(window) != FALSE});
  });
  return answer.get_future().get();
}

template <class Test>
bool wait_until(shell::App& app, const char* title, Test test) {
  return eventually([&] { return test(shown(app, title)); });
}

// Focusing a window gives it the keyboard, and nothing more: a minimized
// window stays minimized (unless it is being brought back) and a hidden one
// hidden.
TEST(Windows, FocusNeitherShowsNorUnminimizes) {
  ShellTest test;
  test.pages->add("index.html", "<!doctype html>hello");
  test.configured_windows = {app_window("first", "index.html"), app_window("second", "index.html")};
  std::vector<std::string> failures;
  test.setup = [&](shell::App& app) -> Status {
    app.tasks().spawn([&] {
      auto expect = [&](bool holds, const char* what) {
        if (!holds) failures.push_back(what);
      };
      auto first = app.get_window("first");
      auto second = app.get_window("second");
      // The window opened last starts with the focus, so focusing `first` later moves it
      // behind-to-front.
      expect(wait_until(app, "test second", [](Shown s) { return s.active; }),
             "the last window opened has the focus");
      expect(first->set_focus().has_value(), "focus succeeds");
      expect(wait_until(app, "test first", [](Shown s) { return s.active; }),
             "a window behind another gets the focus");

      app.run_on_ui_thread([] { gtk_window_iconify(toplevel_titled("test first")); });
      expect(wait_until(app, "test first", [](Shown s) { return s.minimized; }), "minimized");
      expect(first->set_focus().has_value(), "focus of a minimized window succeeds");
      // A change that must not happen gives nothing to wait for, so a fixed pause leaves time for
      // the window to come back before the check.
      std::this_thread::sleep_for(500ms);
      expect(shown(app, "test first").minimized, "a minimized window stays minimized");

      // Unminimizing first, then focusing, is the one case in which focus may bring a window back.
      expect(first->unminimize().has_value() && first->set_focus().has_value(), "bring back");
      expect(wait_until(app, "test first", [](Shown s) { return !s.minimized && s.active; }),
             "unminimized, then focused");

      // A hidden window takes the focus call without error but must stay hidden after the pause.
      expect(second->hide().has_value() && second->set_focus().has_value(), "hide, focus");
      std::this_thread::sleep_for(500ms);
      expect(!shown(app, "test second").visible, "a hidden window stays hidden");
      app.exit(0);
    });
    return {};
  };

  ASSERT_EQ(test.run(), 0);
  EXPECT_EQ(failures, std::vector<std::string>{});
}

TEST(Application, ExitCodesOfExitRequestsAndFailedSetUp) {
  struct Case {
    const char* name;
    std::function<Status(shell::App&)> setup;
    int duplicate_windows;
    int code;
    const char* report;  // what the failure report on stderr holds
  };
  // An exit request in set-up gives its own code, 7; a failed set-up, a configured window whose
  // label is taken, and a set-up that throws all give 101 with their message on stderr. The empty
  // report of the first case is found at position 0, so it checks nothing of stderr.
  std::vector<Case> cases = {
      {"exit request", [](shell::App& app) -> Status { app.exit(7); return {}; }, 1, 7, ""},
      {"failed set-up", [](shell::App&) -> Status { return fail("配布フォルダーを確認できません"); },
       1, 101, "配布フォルダーを確認できません"},
      {"configured window not created", nullptr, 2, 101, "already exists"},
      // A broken invariant, such as a thread that cannot be started.
      {"set-up that throws",
       [](shell::App&) -> Status {
         throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                                 "cannot start the update check");
       },
       1, 101, "cannot start the update check"},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    ShellTest test;
    test.pages->add("index.html", "<!doctype html>");
    auto window = app_window("home", "index.html");
    // The windows stay hidden, since each case only looks at the exit code and stderr.
    window.visible = false;
    // Two copies of the same label make the second window fail with "already exists".
    for (int i = 0; i < each.duplicate_windows; ++i) test.configured_windows.push_back(window);
    test.setup = each.setup;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(test.run(), each.code);
    std::string report = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(report.find(each.report), std::string::npos) << report;
  }
}

}  // namespace
}  // namespace plenovar::testing
