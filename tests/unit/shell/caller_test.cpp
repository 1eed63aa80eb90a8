// The caller's identity: when two addresses agree on origin, and the
// calling webview and window as the commands see them.
#include <gtest/gtest.h>

#include "app/caller_checks.h"
#include "fake_shell.h"
#include "shell/caller_view.h"
#include "shell/permissions.h"

namespace plenovar::shell {
namespace {

TEST(SameOrigin, SchemeHostAndPortDecide) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"http://127.0.0.1:8768/ui/#/month", "http://127.0.0.1:8768/other?x", true},
      {"plenovar://localhost/index.html", "plenovar://localhost/approval.html", true},
      {"https://example.org/", "https://example.org/a?b#c", true},
      // Only the standard's own form of an address has an origin; the engine
      // never writes the default port out.
      {"https://example.org/", "https://example.org:443/a", false},
      {"http://127.0.0.1:8766/bridge", "http://127.0.0.1:8768/ui/", false},
      {"http://127.0.0.1:8768/", "https://127.0.0.1:8768/", false},
      {"http://localhost:8768/", "http://127.0.0.1:8768/", false},
      {"plenovar://localhost/index.html", "http://plenovar.localhost/index.html", false},
      {"about:blank", "about:blank", false},
      {"data:text/html,a", "data:text/html,a", false},
      {"", "", false},
      {"http://127.0.0.1:8768/", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(same_origin(c.a, c.b), c.same) << c.a << " | " << c.b;
    EXPECT_EQ(same_origin(c.b, c.a), c.same) << c.b << " | " << c.a;
  }
}

TEST(CallerView, TheCallerReadsAsItsDocumentEverywhereElseTheRealViews) {
  testing::FakeApp app;
  WindowSpec spec;
  spec.label = "home";
  spec.webview.address = PageAddress::app_page("index.html");
  auto window = app.create_window(spec).value();
  auto real = app.fake_webview("home");
  // The view already shows the app page; the call came from the document
  // before it.
  real->set_url("plenovar://localhost/index.html");
  auto caller = std::make_shared<CallerWebview>(real, "http://127.0.0.1:8766/bridge");
  CallerWindow caller_window(window, caller);

  EXPECT_EQ(caller->url().value(), "http://127.0.0.1:8766/bridge");
  EXPECT_EQ(caller->label(), "home");
  ASSERT_EQ(caller_window.webviews().size(), 1u);
  EXPECT_EQ(caller_window.webviews()[0], caller);
  EXPECT_EQ(caller_window.label(), "home");
  // The commands' own checks judge the caller, not the page shown.
  EXPECT_TRUE(require_home_screen(*window));
  EXPECT_EQ(require_home_screen(caller_window).error(), "ローカルのホーム画面から実行してください");

  ASSERT_TRUE(caller->navigate("plenovar://localhost/other.html"));
  EXPECT_EQ(real->navigations(), std::vector<std::string>{"plenovar://localhost/other.html"});
}

}  // namespace
}  // namespace plenovar::shell
