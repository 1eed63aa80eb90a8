// The compiled configuration in the real engine: the home window as the
// shell creates it, the home page from the page store under the pages'
// policy and the permission table, and what that policy blocks.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <tuple>
#include <utility>
#include <thread>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "app/config.h"
#include "shell_fixture.h"

namespace plenovar::testing {
namespace {

using namespace std::chrono_literals;

// The real store, policy and table; "report" stays granted to every app
// page so that probes can answer.
void use_configuration(ShellTest& test) {
  const PageAssets store;
  for (const auto& path : store.paths()) {
    auto bytes = store.get(path);
    test.pages->add(path, std::string(bytes->begin(), bytes->end()), store.script_hashes(path));
  }
  test.content_security_policy = content_security_policy();
  test.permissions = permission_table();
  grant_local(test.permissions, "report", {"*"});
}

GtkWindow* toplevel_titled(const std::string& title) {
  GList* all = gtk_window_list_toplevels();
  GtkWindow* found = nullptr;
  for (GList* each = all; each; each = each->next)
    if (g_strcmp0(gtk_window_get_title(GTK_WINDOW(each->data)), title.c_str()) == 0)
      found = GTK_WINDOW(each->data);
  g_list_free(all);
  return found;
}

WebKitWebView* web_view_in(GtkWidget* widget) {
  if (WEBKIT_IS_WEB_VIEW(widget)) return WEBKIT_WEB_VIEW(widget);
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  WebKitWebView* found = nullptr;
  for (GList* each = children; each && !found; each = each->next)
    found = web_view_in(GTK_WIDGET(each->data));
  g_list_free(children);
  return found;
}

// Whether the developer tools can be opened in the window's web view; nothing
// when the window or its view is missing.
std::optional<bool> developer_tools_enabled(const std::string& title) {
  GtkWindow* window = toplevel_titled(title);
  WebKitWebView* view = window ? web_view_in(GTK_WIDGET(window)) : nullptr;
  if (!view) return std::nullopt;
  return webkit_settings_get_enable_developer_extras(webkit_web_view_get_settings(view)) != FALSE;
}

// "home" exists from the start, hidden, at its size; its view gets its
// engine (and so a web process) only once the window is first shown.
TEST(Configuration, HomeStartsHiddenAtItsSizeAndKeepsItsMinimum) {
  ShellTest test;
  use_configuration(test);
  test.configured_windows = {home_window_spec()};
  bool hidden_at_start = false;
  shell::PhysicalSize start_size{};
  double scale = 0;
  int shrunk_width = 0, shrunk_height = 0;
  std::optional<bool> home_devtools, other_devtools, hidden_view_devtools;
  std::string home_url;
  test.setup = [&](shell::App& app) -> Status {
    auto home = app.get_window("home");
    if (!home) return fail("no home window");
    hidden_at_start = home->is_visible() == Result<bool>(false);
    start_size = home->inner_size().value_or(shell::PhysicalSize{});
    scale = home->scale_factor().value_or(0);
    home_url = app.get_webview("home") ? app.get_webview("home")->url().value_or("") : "";
    hidden_view_devtools = developer_tools_enabled(home_window_spec().title);
    // The same engine setting does open them where a window asks for them.
    auto inspectable = app_window("inspectable", "index.html");
    inspectable.visible = false;
    inspectable.webview.devtools = true;
    if (!app.create_window(inspectable)) return fail("no second window");
    app.tasks().spawn([&app, &shrunk_width, &shrunk_height, &home_devtools, &other_devtools] {
      (void)app.get_window("home")->show();
      (void)app.get_window("inspectable")->show();
      auto* window = on_ui_thread(app, [] { return toplevel_titled(home_window_spec().title); });
      if (!window) return app.exit(1);
      // The window manager maps, then resizes, each in its own time: the
      // new size is the first that differs from the one it started with.
      eventually([&] { return on_ui_thread(app, [&] { return gtk_widget_get_mapped(GTK_WIDGET(window)) != FALSE; }); });
      std::tie(home_devtools, other_devtools) = on_ui_thread(app, [] {
        return std::pair(developer_tools_enabled(home_window_spec().title),
                         developer_tools_enabled("test inspectable"));
      });
      auto size = [&] {
        return on_ui_thread(app, [&] {
          int width = 0, height = 0;
          gtk_window_get_size(window, &width, &height);
          return std::pair(width, height);
        });
      };
      auto before = size();
      app.run_on_ui_thread([window] { gtk_window_resize(window, 120, 80); });
      eventually([&] { return size() != before; });
      std::tie(shrunk_width, shrunk_height) = size();
      app.exit(0);
    });
    return {};
  };
  ASSERT_EQ(test.run(), 0);
  EXPECT_TRUE(hidden_at_start);
  EXPECT_EQ(home_url, "plenovar://localhost/index.html");
  EXPECT_EQ(hidden_view_devtools, std::nullopt) << "no engine while hidden";
  ASSERT_GT(scale, 0);
  EXPECT_EQ(start_size.width, static_cast<std::uint32_t>(460 * scale));
  EXPECT_EQ(start_size.height, static_cast<std::uint32_t>(290 * scale));
  EXPECT_EQ(shrunk_width, 400);
  EXPECT_EQ(shrunk_height, 250);
  EXPECT_EQ(home_devtools, std::optional<bool>(false));
  EXPECT_EQ(other_devtools, std::optional<bool>(true));
}

TEST(Configuration, HomePageRunsItsActionAndIsRefusedEverythingElse) {
  ShellTest test;
  use_configuration(test);
  auto home = home_window_spec();
  // Press "予定表を開く" once the page is there; afterwards report the status
  // line and what a call of another command gets.
  home.webview.on_page_load = [](shell::Webview& view, shell::PageLoadEvent event,
                                 const std::string&) {
    if (event == shell::PageLoadEvent::Finished)
      (void)view.eval("document.querySelector('[data-action=\"cloud\"]').click()");
  };
  test.configured_windows = {home};
  // As when the start-up action fails: the hidden window is shown.
  test.setup = [](shell::App& app) { return app.get_window("home")->show(); };
  test.on_command = [](shell::App& app, shell::CommandCall& call) {
    if (call.name == "action") {
      call.reply.reject("実行環境がありません。Plenovarを起動し直すと準備します");
      (void)call.webview->eval(R"(const poll = setInterval(async () => {
        const status = document.getElementById('status').textContent;
        const button = document.querySelector('[data-action="cloud"]');
        if (!status || button.disabled) return;
        clearInterval(poll);
        let refused = null;
        try { await __PLENOVAR__.invoke('desktop_token', {}); } catch (e) { refused = e; }
        __PLENOVAR__.invoke('report', { status, refused });
      }, 20))");
      return true;
    }
    if (call.name == "report") {
      call.reply.resolve(nullptr);
      app.exit(0);
      return true;
    }
    return false;
  };
  ASSERT_EQ(test.run(), 0);
  auto actions = test.calls_of("action");
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_EQ(actions[0].args, (shell::Json{{"name", "cloud"}}));
  EXPECT_EQ(actions[0].webview, "home");
  EXPECT_EQ(actions[0].url, "plenovar://localhost/index.html");
  auto reports = test.calls_of("report");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].args["status"], "実行環境がありません。Plenovarを起動し直すと準備します");
  EXPECT_EQ(reports[0].args["refused"], shell::refusal_message("desktop_token"));
  EXPECT_TRUE(test.calls_of("desktop_token").empty());
}

TEST(Configuration, HomePageShowsTheTablesRefusalInItsStatusLine) {
  ShellTest test;
  use_configuration(test);
  // The home page in a window that the table does not grant `action` to.
  auto elsewhere = home_window_spec();
  elsewhere.label = "approval";
  elsewhere.webview.on_page_load = [](shell::Webview& view, shell::PageLoadEvent event,
                                      const std::string&) {
    if (event != shell::PageLoadEvent::Finished) return;
    (void)view.eval(R"(document.querySelector('[data-action="configure"]').click();
      const poll = setInterval(() => {
        const status = document.getElementById('status').textContent;
        const button = document.querySelector('[data-action="configure"]');
        if (!status || button.disabled) return;
        clearInterval(poll);
        __PLENOVAR__.invoke('report', { status });
      }, 20))");
  };
  test.configured_windows = {elsewhere};
  test.setup = [](shell::App& app) { return app.get_window("approval")->show(); };
  test.on_recorded = [](shell::App& app, const RecordedCall& call) {
    if (call.command == "report") app.exit(0);
  };
  ASSERT_EQ(test.run(), 0);
  EXPECT_TRUE(test.calls_of("action").empty());
  auto reports = test.calls_of("report");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].args["status"], shell::refusal_message("action"));
}

TEST(Configuration, PolicyBlocksForeignScriptsFramesFetchesAndInlineScripts) {
  StaticServer foreign;
  foreign.add("x.js", "window.foreignRan = true;");
  foreign.add("frame.html", "<!doctype html>frame");
  foreign.add("data.txt", "data");

  ShellTest test;
  use_configuration(test);
  const std::string origin = foreign.origin();
  test.pages->add("probe.html", R"(<!doctype html><html><head>
<script src="probe.js"></script></head><body><div style="color: red" id="styled">x</div></body></html>)");
  test.pages->add("probe.js", R"(
const violated = [];
const loaded = [];
document.addEventListener('securitypolicyviolation', (e) => violated.push(e.effectiveDirective));
addEventListener('DOMContentLoaded', () => {
  const script = document.createElement('script');
  script.src = ')" + origin + R"(/x.js';
  script.onload = () => loaded.push('script');
  document.head.appendChild(script);
  const frame = document.createElement('iframe');
  frame.src = ')" + origin + R"(/frame.html';
  document.body.appendChild(frame);
  fetch(')" + origin + R"(/data.txt').then(() => loaded.push('fetch'), () => {});
  const inline = document.createElement('script');
  inline.textContent = 'window.inlineRan = true;';
  document.head.appendChild(inline);
  const red = getComputedStyle(document.getElementById('styled')).color === 'rgb(255, 0, 0)';
  setTimeout(() => __PLENOVAR__.invoke('report', {
    violated: [...new Set(violated)].sort(), loaded,
    foreignRan: !!window.foreignRan, inlineRan: !!window.inlineRan, inlineStyle: red,
  }), 1500);
});
)");
  test.configured_windows = {app_window("probe", "probe.html")};
  test.on_recorded = [](shell::App& app, const RecordedCall& call) {
    if (call.command == "report") app.exit(0);
  };
  ASSERT_EQ(test.run(), 0);
  auto reports = test.calls_of("report");
  ASSERT_EQ(reports.size(), 1u);
  const auto& r = reports[0].args;
  // A blocked frame still fires "load" (with an error page), so the frame
  // shows up only as its violation.
  EXPECT_EQ(r["loaded"], shell::Json::array()) << r.dump();
  EXPECT_EQ(r["foreignRan"], false);
  EXPECT_EQ(r["inlineRan"], false);
  EXPECT_EQ(r["inlineStyle"], false);
  for (auto directive : {"connect-src", "frame-src", "script-src-elem", "style-src-attr"})
    EXPECT_NE(std::find(r["violated"].begin(), r["violated"].end(), directive), r["violated"].end())
        << directive << " in " << r["violated"].dump();
}

}  // namespace
}  // namespace plenovar::testing
