// What GLib and WebKit call into the program never ends it by throwing: a
// failing callback is reported and refused, and the loop goes on.
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include "shell/gtk/callback_edge.h"
#include "shell_fixture.h"

namespace plenovar::testing {
namespace {

using namespace std::chrono_literals;
using shell::gtk::at_edge;

// Throws std::invalid_argument for odd values, with the value in its message, which the test then
// looks for in the captured standard error.
int half_of_even(int value) {
  if (value % 2) throw std::invalid_argument("odd value " + std::to_string(value));
  return value / 2;
}
// Serves as the refusal for a failing call: the test expects at_edge to answer it with the same
// argument, so 9 gives -9.
int refuse_negated(int value) { return -value; }
// Throws something that is no std::exception, which must be reported as "an exception of unknown
// type".
void throws_a_number(int*) { throw 42; }
void counts(int* calls) { ++*calls; }

TEST(CallbackEdge, AnswersTheCallbacksValueOrItsRefusalAndReports) {
  ::testing::internal::CaptureStderr();
  // 8 is even, so the callback's own 4 comes back; 7 throws, so the refusal constant 0 comes back;
  // 9 throws, so refuse_negated(9) = -9 comes back.
  EXPECT_EQ((at_edge<half_of_even, 0>(8)), 4);
  EXPECT_EQ((at_edge<half_of_even, 0>(7)), 0);
  EXPECT_EQ((at_edge<half_of_even, refuse_negated>(9)), -9);
  int calls = 0;
  // The throwing void callback leaves calls at 0 and returns normally; counts then raises it to 1,
  // which shows the edge went on after the throw.
  at_edge<throws_a_number>(&calls);
  at_edge<counts>(&calls);
  EXPECT_EQ(calls, 1);
  std::string report = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(report.find("odd value 7"), std::string::npos) << report;
  EXPECT_NE(report.find("odd value 9"), std::string::npos) << report;
  EXPECT_NE(report.find("an exception of unknown type"), std::string::npos) << report;
}

// Polls through eventually until some recorded "report" call has `key` among its arguments; false
// if none ever does.
bool wait_for(const ShellTest& test, const char* key) {
  return eventually([&] {
    for (const auto& call : test.calls_of("report"))
      if (call.args.contains(key)) return true;
    return false;
  });
}

// A page whose command throws something that is no std::exception, then
// tries to leave for a page whose guard throws; the page-load hook and the
// window-event handler throw at every turn.
TEST(CallbackEdge, ThrowingHooksEndInRefusalsAndTheProgramGoesOn) {
  ShellTest test;
  // The page reports the string its rejected "explode" call gets, then tries to leave for
  // forbidden.html and, one second later, reports where it is.
  test.pages->add("index.html", R"(<!doctype html><script>
    const call = (command, args) => __PLENOVAR__.invoke(command, args);
    call('explode', {}).then(() => 'resolved', (error) => String(error))
      .then((explode) => call('report', { explode }))
      .then(() => {
        location.href = 'forbidden.html';
        setTimeout(() => call('report', { stayed: location.href }), 1000);
      });
  </script>)");
  test.pages->add("forbidden.html", "<!doctype html><script>__PLENOVAR__.invoke('report', "
                                    "{ arrived: true })</script>");
  auto main = app_window("main", "index.html");
  // Throws for the forbidden page, so that navigation must be refused and "arrived" must never be
  // reported.
  main.webview.navigation_guard = [](const std::string& url) {
    if (url.find("forbidden") != std::string::npos) throw std::runtime_error("the guard broke");
    return true;
  };
  main.webview.on_page_load = [](shell::Webview&, shell::PageLoadEvent event, const std::string&) {
    if (event == shell::PageLoadEvent::Finished) throw std::logic_error("the load hook broke");
  };
  test.pages->add("other.html", "<!doctype html>other");
  test.configured_windows = {main, app_window("other", "other.html")};
  grant_local(test.permissions, "explode", {"main"});
  test.on_command = [](shell::App&, shell::CommandCall& call) {
    // Throwing 42 rather than a std::exception; the page must still get the rejection "command
    // explode failed".
    if (call.name == "explode") throw 42;
    call.reply.resolve(nullptr);
    return true;
  };
  // Resizes, closing "main" and every destruction all throw; closing "other" alone runs without a
  // throw.
  test.on_window_event = [](shell::Window& window, shell::WindowEvent& event) {
    using enum shell::WindowEventKind;
    if (event.kind == Resized) throw std::runtime_error("the resize handler broke");
    if (event.kind == CloseRequested && window.label() == "main")
      throw std::runtime_error("the close handler broke");
    if (event.kind == Destroyed) throw std::runtime_error("the destroy handler broke");
  };
  bool main_kept = false;
  bool other_forgotten = false;
  test.setup = [&](shell::App& app) -> Status {
    app.tasks().spawn([&] {
      // Exit code 2 when the page never reports "stayed", which the ASSERT_EQ on the code then
      // catches.
      if (!wait_for(test, "stayed")) return app.exit(2);
      (void)app.get_window("main")->close();
      main_kept = app.get_window("main") && app.get_window("main")->is_visible().value_or(false);
      (void)app.get_window("other")->close();
      other_forgotten = app.get_window("other") == nullptr;
      std::this_thread::sleep_for(300ms);
      app.exit(0);
    });
    return {};
  };

  ::testing::internal::CaptureStderr();
  int code = test.run();
  std::string report = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(code, 0);
  std::string explode, stayed;
  for (const auto& call : test.calls_of("report")) {
    EXPECT_FALSE(call.args.contains("arrived")) << "the guard's failure let the page go";
    if (call.args.contains("explode")) explode = call.args["explode"];
    if (call.args.contains("stayed")) stayed = call.args["stayed"];
  }
  EXPECT_EQ(explode, "command explode failed");
  // Still the index page's address, so the guard's throw refused the navigation instead of letting
  // it through.
  EXPECT_EQ(stayed, "plenovar://localhost/index.html");
  EXPECT_TRUE(main_kept) << "a close whose handler fails is refused";
  EXPECT_TRUE(other_forgotten) << "a window is gone once destroyed, whatever its handler did";
  // Each handler's failure must have been reported on standard error, not swallowed.
  for (const char* failure : {"the guard broke", "the load hook broke", "the resize handler broke",
                              "the close handler broke", "the destroy handler broke"})
    EXPECT_NE(report.find(failure), std::string::npos) << failure << " in:\n" << report;
}

}  // namespace
}  // namespace plenovar::testing
