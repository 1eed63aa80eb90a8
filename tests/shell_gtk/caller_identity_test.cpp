// Who made a page call: the document that sent it, not the address the
// webview shows. A page with no grants leaves for a granted origin while it
// keeps calling; not one of its calls may pass as the granted page's.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "shell_fixture.h"
#include "test_http_server.h"

namespace plenovar::testing {
namespace {

// Ticks seen while the granted origin's answer is held; enough that the
// refused page called many times during the hop.
constexpr int kTicksDuringHop = 20;

std::string origin_pattern(const TestHttpServer& server) { return server.url("/*"); }

shell::WindowSpec external_window(const std::string& url) {
  shell::WindowSpec spec;
  spec.label = "main";
  spec.title = "test main";
  spec.webview.address = shell::PageAddress::external(url);
  return spec;
}

TestResponse html(std::string body) {
  TestResponse response;
  response.headers.emplace_back("Content-Type", "text/html; charset=utf-8");
  response.body = std::move(body);
  return response;
}

// The refused page: "secret" is granted only to the other origin, "tick" to
// both. It calls both every 5 ms and soon sends the top frame to /r, which
// redirects to the granted origin.
constexpr const char* kRefusedPage = R"(<!doctype html><script>
const call = (command) => __PLENOVAR__.invoke(command, {}).catch(() => {});
setInterval(() => { call('secret'); call('tick'); }, 5);
setTimeout(() => { location.href = '/r'; }, 100);
</script>refused)";

TestResponse no_content() {
  TestResponse response;
  response.status = 204;
  return response;
}

// What the refused page's server answers: the page, and at /r a redirect to
// `target` on the granted origin.
auto refused_page_answers(const TestHttpServer& allowed, std::string target) {
  return [&allowed, target = std::move(target)](const TestRequest& request) {
    if (request.target != "/r") return html(kRefusedPage);
    TestResponse redirect;
    redirect.status = 302;
    redirect.headers.emplace_back("Location", allowed.url(target));
    return redirect;
  };
}

enum class Hop { RedirectToPage, NoContent, Hangs };

struct HopCase {
  const char* name;
  Hop hop;
  const char* target;  // where the redirect leads on the granted origin
};

TEST(CallerIdentity, ARefusedPageNeverCallsAsTheOriginItIsLeavingFor) {
  const HopCase cases[] = {
      {"302 to a granted page", Hop::RedirectToPage, "/ui/#/month"},
      {"302 to a 204 of the granted origin", Hop::NoContent, "/empty"},
      {"302 to a granted URL that never answers", Hop::Hangs, "/hang"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Gate gate;
    TestHttpServer allowed([&](const TestRequest&) {
      gate.wait();
      if (c.hop == Hop::RedirectToPage)
        return html("<!doctype html><script>__PLENOVAR__.invoke('landed', {})</script>");
      return no_content();
    });
    TestHttpServer refused(refused_page_answers(allowed, c.target));

    ShellTest test;
    for (const auto* server : {&refused, &allowed})
      grant_remote(test.permissions, "tick", origin_pattern(*server), {"main"});
    grant_remote(test.permissions, "secret", origin_pattern(allowed), {"main"});
    grant_remote(test.permissions, "landed", origin_pattern(allowed), {"main"});
    test.configured_windows = {external_window(refused.url("/bridge"))};

    std::atomic<int> ticks_during_hop = 0;
    test.on_command = [&](shell::App& app, shell::CommandCall& call) {
      call.reply.resolve(nullptr);
      if (call.name == "landed") app.exit(0);
      if (call.name != "tick" || allowed.requests().empty()) return true;
      int seen = ++ticks_during_hop;
      if (seen == kTicksDuringHop && c.hop != Hop::Hangs) gate.open();
      // The 204 leaves the refused page in place: let it call on a while.
      if (seen == 2 * kTicksDuringHop && c.hop == Hop::NoContent) app.exit(0);
      if (seen == kTicksDuringHop && c.hop == Hop::Hangs) app.exit(0);
      return true;
    };

    EXPECT_EQ(test.run(), 0);
    gate.open();
    EXPECT_GE(ticks_during_hop.load(), kTicksDuringHop);
    EXPECT_EQ(test.calls_of("secret").size(), 0u);
    EXPECT_EQ(test.calls_of("landed").size(), c.hop == Hop::RedirectToPage ? 1u : 0u);
    // The commands see the caller's own address, whatever the webview shows.
    for (const auto& tick : test.calls_of("tick"))
      EXPECT_EQ(tick.url, refused.url("/bridge")) << tick.url;
  }
}

// What the system reads as a webview's address (to route a message or to
// decide whether a script may run in it) stays the page's own while a
// redirect to another origin is on its way.
TEST(CallerIdentity, TheWebviewShowsItsPageUntilAnotherCommits) {
  Gate gate;
  TestHttpServer allowed([&](const TestRequest&) {
    gate.wait();
    return no_content();
  });
  TestHttpServer refused(refused_page_answers(allowed, "/hang"));
  ShellTest test;
  grant_remote(test.permissions, "tick", origin_pattern(refused), {"main"});
  test.configured_windows = {external_window(refused.url("/bridge"))};
  std::vector<std::string> seen_during_hop;
  test.on_command = [&](shell::App& app, shell::CommandCall& call) {
    call.reply.resolve(nullptr);
    if (call.name != "tick" || allowed.requests().empty() || seen_during_hop.size() == 10) return true;
    auto webview = app.get_webview("main");
    seen_during_hop.push_back(webview ? webview->url().value_or("") : "");
    if (seen_during_hop.size() == 10) app.exit(0);
    return true;
  };
  EXPECT_EQ(test.run(), 0);
  gate.open();
  ASSERT_EQ(seen_during_hop.size(), 10u);
  for (const auto& url : seen_during_hop) EXPECT_EQ(url, refused.url("/bridge"));
}

TEST(CallerIdentity, AGrantedPageKeepsItsCallsAcrossItsOwnReloads) {
  TestHttpServer allowed([](const TestRequest&) {
    return html(R"(<!doctype html><script>
const n = Number(sessionStorage.getItem('n') || 0);
__PLENOVAR__.invoke('secret', { n }).then(() => {
  if (n === 3) return __PLENOVAR__.invoke('landed', {});
  sessionStorage.setItem('n', String(n + 1));
  location.reload();
}, (error) => __PLENOVAR__.invoke('landed', { error: String(error) }));
</script>)");
  });
  ShellTest test;
  grant_remote(test.permissions, "secret", origin_pattern(allowed), {"main"});
  grant_remote(test.permissions, "landed", origin_pattern(allowed), {"main"});
  test.configured_windows = {external_window(allowed.url("/ui/#/month"))};
  test.on_command = [](shell::App& app, shell::CommandCall& call) {
    call.reply.resolve(nullptr);
    if (call.name == "landed") app.exit(0);
    return true;
  };

  ASSERT_EQ(test.run(), 0);
  auto secrets = test.calls_of("secret");
  ASSERT_EQ(secrets.size(), 4u);
  for (int n = 0; n < 4; ++n) {
    EXPECT_EQ(secrets[n].args, (shell::Json{{"n", n}}));
    EXPECT_EQ(secrets[n].url, allowed.url("/ui/#/month"));
  }
  auto landed = test.calls_of("landed");
  ASSERT_EQ(landed.size(), 1u);
  EXPECT_EQ(landed[0].args, shell::Json::object());
}

}  // namespace
}  // namespace plenovar::testing
