// The cloud window's page and inline panel follow the window's size in the
// very frame in which the window takes it: measured at each allocation of
// the window with a new width, never at a later one.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "ai/inline_layout.h"
#include "app/managed_states.h"
#include "main/window_events.h"
#include "shell_fixture.h"

namespace plenovar::testing {
namespace {

using namespace std::chrono_literals;

// One allocation of the window with a new width, as the window and its two
// webviews had it in that frame.
struct Frame {
  int step = 0;
  int window_width = 0;  // the window's inner width
  int page_width = 0;    // the webviews' widths as allocated in the frame
  int panel_width = 0;   // 0 while the panel is hidden or absent
  // innerWidth asked of each page in that same frame.
  std::optional<double> page_inner;
  std::optional<double> panel_inner;  // absent while the panel is not shown
  bool answered() const { return page_inner && (panel_width == 0 || panel_inner); }
};

class FrameProbe {
 public:
  // UI thread: watches the toplevel window titled `title`.
  void attach(const char* title) {
    GList* all = gtk_window_list_toplevels();
    for (GList* each = all; each; each = each->next)
      if (g_strcmp0(gtk_window_get_title(GTK_WINDOW(each->data)), title) == 0)
        window_ = GTK_WIDGET(each->data);
    g_list_free(all);
    g_signal_connect_after(window_, "size-allocate", G_CALLBACK(on_allocated), this);
  }

  GtkWindow* window() const { return GTK_WINDOW(window_); }

  void begin_step(int step) {
    std::lock_guard lock(mutex_);
    step_ = step;
  }

  std::vector<Frame> frames() const {
    std::lock_guard lock(mutex_);
    std::vector<Frame> out;
    for (const auto& frame : frames_) out.push_back(*frame);
    return out;
  }

  // Waits for a frame of this step whose width passes `reached`.
  template <class Reached>
  bool wait_for(int step, Reached reached) {
    return eventually([&] {
      for (const auto& frame : frames())
        if (frame.step == step && reached(frame.window_width)) return true;
      return false;
    });
  }

  bool wait_for_answers() {
    return eventually([&] {
      bool all = true;
      for (const auto& frame : frames()) all = all && frame.answered();
      return all;
    });
  }

  // Waits until both pages have taken the sizes their views have. The engine
  // sends a view's new size to its page only once the page has taken the
  // one before: a step made earlier would find the page a size behind
  // whatever the layout did.
  bool wait_until_pages_settled(shell::App& app) {
    for (int i = 0; i < 600; ++i) {
      auto check = std::make_shared<Frame>();
      app.run_on_ui_thread([this, check] { measure(check, false); });
      for (int j = 0; j < 40; ++j) {
        {
          std::lock_guard lock(mutex_);
          if (check->answered())
            if (*check->page_inner == check->page_width &&
                (check->panel_width == 0 || *check->panel_inner == check->panel_width))
              return true;
        }
        std::this_thread::sleep_for(25ms);
      }
    }
    return false;
  }

 private:
  struct Question {
    FrameProbe* probe;
    std::shared_ptr<Frame> frame;
    bool panel;
  };

  static void on_allocated(GtkWidget* window, GdkRectangle*, FrameProbe* self) {
    int width = gtk_widget_get_allocated_width(gtk_bin_get_child(GTK_BIN(window)));
    if (width == self->last_width_) return;
    self->last_width_ = width;
    self->measure(std::make_shared<Frame>(), true);
  }

  // UI thread: the views' widths now, and innerWidth asked of their pages.
  void measure(const std::shared_ptr<Frame>& frame, bool keep) {
    GtkWidget* area = gtk_bin_get_child(GTK_BIN(window_));
    Frame now;
    now.window_width = gtk_widget_get_allocated_width(area);
    WebKitWebView* page = nullptr;
    WebKitWebView* panel = nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(area));
    for (GList* each = children; each; each = each->next) {
      if (!WEBKIT_IS_WEB_VIEW(each->data)) continue;
      auto* view = WEBKIT_WEB_VIEW(each->data);
      std::string uri = webkit_web_view_get_uri(view) ? webkit_web_view_get_uri(view) : "";
      bool is_panel = uri.find("panel.html") != std::string::npos;
      int allocated = gtk_widget_get_allocated_width(GTK_WIDGET(view));
      if (is_panel && gtk_widget_get_visible(GTK_WIDGET(view))) {
        panel = view;
        now.panel_width = allocated;
      } else if (!is_panel) {
        page = view;
        now.page_width = allocated;
      }
    }
    g_list_free(children);
    {
      std::lock_guard lock(mutex_);
      now.step = step_;
      *frame = now;
      if (keep) frames_.push_back(frame);
    }
    // Asked now: the engine hands a page its new size before this script.
    if (page) ask_inner_width(page, new Question{this, frame, false});
    if (panel) ask_inner_width(panel, new Question{this, frame, true});
  }

  static void ask_inner_width(WebKitWebView* view, Question* question) {
    webkit_web_view_evaluate_javascript(
        view, "innerWidth", -1, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<Question> question(static_cast<Question*>(data));
          JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source),
                                                                        result, nullptr);
          double width = value ? jsc_value_to_double(value) : -1;
          if (value) g_object_unref(value);
          std::lock_guard lock(question->probe->mutex_);
          (question->panel ? question->frame->panel_inner : question->frame->page_inner) = width;
        },
        question);
  }

  GtkWidget* window_ = nullptr;
  int last_width_ = -1;
  mutable std::mutex mutex_;
  int step_ = 0;
  std::vector<std::shared_ptr<Frame>> frames_;
};

enum class Panel { Absent, Open, Closed };

std::vector<Frame> run_steps(Panel panel) {
  ShellTest test;
  test.pages->add("page.html", "<!doctype html>the cloud page");
  test.pages->add("panel.html", "<!doctype html>the panel");
  auto window = app_window("cloud", "page.html");
  window.inner_size = {1380, 900};
  test.configured_windows = {window};

  shell::App* wired = nullptr;
  test.on_window_event = [&](shell::Window& window, shell::WindowEvent& event) {
    if (wired) handle_window_event(*wired, window, event);
  };
  FrameProbe probe;
  test.setup = [&](shell::App& app) -> Status {
    register_managed_states(app.managed());
    wired = &app;
    if (panel != Panel::Absent) {
      shell::ChildWebviewSpec spec;
      spec.webview.label = "ai-inline";
      spec.webview.address = shell::PageAddress::app_page("panel.html");
      spec.bounds = {0, 0, 480, 800};
      if (auto child = app.get_window("cloud")->add_child_webview(spec); !child)
        return fail(child.error());
      *app.state<InlineOpen>().open.lock() = panel == Panel::Open;
    }
    if (auto laid_out = layout_inline_panel(app); !laid_out) return laid_out;
    probe.attach("test cloud");
    app.tasks().spawn([&] {
      int step = 0;
      // One step: once the pages have settled, a change to the window,
      // then the wait for the frame that shows it.
      auto step_done = [&](auto change, auto reached) {
        if (!probe.wait_until_pages_settled(app)) return false;
        probe.begin_step(++step);
        app.run_on_ui_thread([&probe, change] { change(probe.window()); });
        return probe.wait_for(step, reached);
      };
      bool done =
          step_done([](GtkWindow* window) { gtk_window_maximize(window); },
                    [](int width) { return width > 1380; }) &&
          step_done([](GtkWindow* window) { gtk_window_unmaximize(window); },
                    [](int width) { return width == 1380; });
      for (auto [width, height] : {std::pair(1000, 700), std::pair(1500, 850), std::pair(760, 600)})
        done = done && step_done([width, height](GtkWindow* window) {
                 gtk_window_resize(window, width, height);
               }, [width](int now) { return now == width; });
      app.exit(done && probe.wait_for_answers() ? 0 : 2);
    });
    return {};
  };

  EXPECT_EQ(test.run(), 0);
  return probe.frames();
}

void expect_laid_out_in_the_first_frame(Panel panel) {
  auto frames = run_steps(panel);
  std::vector<int> steps;
  for (const auto& frame : frames) {
    if (frame.step == 0) continue;  // before the first step
    steps.push_back(frame.step);
    SCOPED_TRACE("step " + std::to_string(frame.step) + ", window " +
                 std::to_string(frame.window_width));
    double expected_panel = panel_width(frame.window_width, panel == Panel::Open, 480.0);
    EXPECT_EQ(frame.page_width + frame.panel_width, frame.window_width);
    EXPECT_NEAR(frame.panel_width, expected_panel, 1);
    ASSERT_TRUE(frame.page_inner);
    double inner = *frame.page_inner + (frame.panel_width ? frame.panel_inner.value_or(-1) : 0);
    EXPECT_NEAR(inner, frame.window_width, 2);
  }
  // Every step was measured: maximise, unmaximise and three sizes.
  EXPECT_EQ(std::set<int>(steps.begin(), steps.end()), (std::set<int>{1, 2, 3, 4, 5}));
}

TEST(WindowLayout, PageFillsTheWindowInTheFirstFrame) {
  expect_laid_out_in_the_first_frame(Panel::Absent);
}

TEST(WindowLayout, PageAndOpenPanelShareTheWindowInTheFirstFrame) {
  expect_laid_out_in_the_first_frame(Panel::Open);
}

TEST(WindowLayout, PageFillsTheWindowBesideAClosedPanelInTheFirstFrame) {
  expect_laid_out_in_the_first_frame(Panel::Closed);
}

}  // namespace
}  // namespace plenovar::testing
