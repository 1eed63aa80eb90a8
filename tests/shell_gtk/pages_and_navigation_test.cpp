// App pages, their policy header, the navigation guard and load events in
// the real engine.
#include <gtest/gtest.h>

#include <glib.h>

#include "shell_fixture.h"

namespace plenovar::testing {
namespace {

// The header allows only scripts from the page's own origin, and index.html is stored with the
// hash of one inline script. The report is expected to show that the hashed inline script and
// app.js ran, and that the unhashed inline script and the script from the other server did not.
TEST(AppPages, PolicyHeaderAdmitsOwnAndHashedScriptsOnly) {
  StaticServer other_origin;
  other_origin.add("evil.js", "window.evil = true;");

  const std::string hashed = "window.hashedRan = true;";
  ShellTest test;
  test.content_security_policy = "default-src 'self'; script-src 'self'";
  test.pages->add("index.html",
                  "<!doctype html><script>" + hashed + "</script>" +
                      "<script>window.unhashedRan = true;</script>" + "<script src=\"" +
                      other_origin.origin() + "/evil.js\"></script>" +
                      "<script src=\"app.js\"></script>",
                  {script_hash(hashed)});
  // The report is sent on load, after every earlier script element has either run or been refused.
  test.pages->add("app.js", R"(window.addEventListener('load', () => __PLENOVAR__.invoke('report', {
    hashed: window.hashedRan === true, unhashed: window.unhashedRan === true,
    evil: window.evil === true, origin: location.origin })))");
  test.configured_windows = {app_window("main", "index.html")};
  // The first recorded call ends the run, so exactly one report is expected.
  test.on_recorded = [](shell::App& app, const RecordedCall&) { app.exit(0); };

  ASSERT_EQ(test.run(), 0);
  auto reports = test.calls_of("report");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].args, (shell::Json{{"hashed", true},
                                          {"unhashed", false},
                                          {"evil", false},
                                          {"origin", "plenovar://localhost"}}));
}

// The iframe loads blocked.html from another origin and posts 'frame-loaded' to its parent, which
// reports and then tries to move the top level to the same URL. The guard refuses that move. About
// 1.5 s after the report, an allowed navigation to about:blank#allowed finishes and ends the run.
TEST(Navigation, GuardRefusesTopLevelPageButNotThePagesFrames) {
  StaticServer other_origin;
  other_origin.add("blocked.html",
                   "<!doctype html><script>parent.postMessage('frame-loaded', '*')</script>");
  other_origin.add("elsewhere.html", "<!doctype html>elsewhere");
  const std::string blocked = other_origin.origin() + "/blocked.html";

  ShellTest test;
  test.pages->add("index.html", R"(<!doctype html><script>
    window.addEventListener('message', (event) => {
      if (event.data !== 'frame-loaded') return;
      __PLENOVAR__.invoke('report', { frame: true }).then(() => { location.href = ')" +
                                    blocked + R"('; });
    });
  </script><iframe src=")" + blocked + R"("></iframe>)");

  std::vector<std::pair<shell::PageLoadEvent, std::string>> loads;
  std::vector<std::string> guarded;
  std::string final_url;
  auto window = app_window("main", "index.html");
  window.webview.navigation_guard = [&](const std::string& url) {
    guarded.push_back(url);
    // This refuses any URL containing "blocked", so the frame's load shows that the guard does not
    // hold frames back.
    return url.find("blocked") == std::string::npos;
  };
  // This is set in on_recorded before the timer that starts the allowed navigation exists, so
  // on_page_load always has an App by the time it sees that navigation finish.
  shell::App* running = nullptr;
  window.webview.on_page_load = [&](shell::Webview&, shell::PageLoadEvent event, const std::string& url) {
    loads.emplace_back(event, url);
    if (event == shell::PageLoadEvent::Finished && url == "about:blank#allowed") running->exit(0);
  };
  test.configured_windows = {window};
  test.on_recorded = [&](shell::App& app, const RecordedCall&) {
    running = &app;
    // Waits 1500 ms, which is later than the 1400 ms read of the URL below, so the read sees the
    // page as the refused navigation left it.
    g_timeout_add(
        1500,
        [](void* data) -> int {
          auto* app = static_cast<shell::App*>(data);
          // A refused page leaves the webview where it was; an allowed one
          // still goes through, and its end ends the run.
          app->get_webview("main")->navigate(std::string("about:blank#allowed"));
          return G_SOURCE_REMOVE;
        },
        &app);
  };
  // The URL after the refused navigation, read on the UI thread.
  test.on_command = [&](shell::App& app, shell::CommandCall& call) {
    call.reply.resolve(nullptr);
    // Both hooks run for the same report call, so this timer fires about 100 ms before the allowed
    // navigation. The heap pair carries two pointers through the C callback and is freed there.
    g_timeout_add(
        1400,
        [](void* data) -> int {
          auto* pair = static_cast<std::pair<shell::App*, std::string*>*>(data);
          *pair->second = pair->first->get_webview("main")->url().value_or("");
          delete pair;
          return G_SOURCE_REMOVE;
        },
        new std::pair<shell::App*, std::string*>(&app, &final_url));
    return true;
  };

  ASSERT_EQ(test.run(), 0);
  ASSERT_EQ(test.calls_of("report").size(), 1u);  // the frame loaded despite the guard
  EXPECT_EQ(final_url, "plenovar://localhost/index.html");
  // The guard was asked about the blocked URL, which proves the refusal came from the guard
  // itself.
  EXPECT_NE(std::find(guarded.begin(), guarded.end(), blocked), guarded.end());

  using enum shell::PageLoadEvent;
  std::vector<std::pair<shell::PageLoadEvent, std::string>> expected_start = {
      {Started, "plenovar://localhost/index.html"}, {Finished, "plenovar://localhost/index.html"}};
  ASSERT_GE(loads.size(), 2u);
  // The first two events are the start and finish of the app page itself.
  EXPECT_EQ(std::vector(loads.begin(), loads.begin() + 2), expected_start);
  // A finished load of a blocked URL would mean the top level had moved there.
  for (const auto& [event, url] : loads) {
    if (event != Finished) continue;
    EXPECT_EQ(url.find("blocked"), std::string::npos) << url;
  }
  // The last event is the allowed page finishing, which is the event that ended the run.
  EXPECT_EQ(loads.back(), std::pair(Finished, std::string("about:blank#allowed")));
}

}  // namespace
}  // namespace plenovar::testing
