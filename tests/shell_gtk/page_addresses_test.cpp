// Pages at the addresses their own routes give them, in the real engine,
// judged by the system's own rules: the cloud page keeps its calls and its
// document whatever its query and fragment hold, and a page that only
// borrows the app pages' name gets none of their grants.
#include <gtest/gtest.h>

#include "app/caller_checks.h"
#include "cloud/cloud_window.h"
#include "platform/net/url.h"
#include "shell_fixture.h"

namespace plenovar::testing {
namespace {

// The stand-in cloud page: on every load it asks for the connection key and
// reports the answer with its address and a token of this document.
constexpr const char* kCloudPage = R"(<!doctype html><meta charset="utf-8"><script>
window.token = String(Math.random());
window.ask = (step) => __PLENOVAR__.invoke('desktop_token').then(
    (key) => ({ ok: true, key }), (error) => ({ ok: false, error: String(error) }))
  .then((answer) => __PLENOVAR__.invoke('report', { step, href: location.href, token: window.token, answer }));
ask('load');
</script><body>cloud</body>)";

struct Address {
  const char* name;
  const char* address;     // after "/ui/"
  const char* hash_route;  // what the page's router sets location.hash to
};

void PrintTo(const Address& a, std::ostream* out) { *out << a.name; }

class CloudPageAddress : public ::testing::TestWithParam<Address> {};

// At the address, after a hash route to it, and after a reload at each, the
// page is there (a new document each reload) and its calls are answered as
// the cloud page's: admitted by the permission table's pattern, the caller
// passing the cloud-page test, every navigation passing the window's guard.
TEST_P(CloudPageAddress, KeepsItsCallsThroughHashRoutesAndReloads) {
  const auto& param = GetParam();
  StaticServer server;
  server.add("ui/index.html", kCloudPage);
  const std::string home = server.origin();

  ShellTest test;
  grant_remote(test.permissions, "desktop_token", home + "/*", {"cloud"});
  grant_remote(test.permissions, "report", home + "/*", {"cloud"});
  std::vector<std::string> refused;
  test.on_command = [&](shell::App&, shell::CommandCall& call) {
    if (call.name == "desktop_token") {
      auto url = call.webview->url();
      if (url && is_cloud_page(call.webview->label(), *url, home))
        call.reply.resolve("key");
      else
        call.reply.reject("not the cloud page");
      return true;
    }
    if (call.name != "report") return false;
    call.reply.resolve(nullptr);
    return true;
  };
  auto window = app_window("cloud", "unused.html");
  window.webview.address = shell::PageAddress::external(home + "/ui/" + param.address);
  window.webview.navigation_guard = [&](const std::string& url) {
    bool allowed = allow_cloud_navigation(home, url);
    if (!allowed) refused.push_back(url);
    return allowed;
  };
  test.configured_windows = {window};

  // Each report leads to the next step; the fourth ends the run.
  std::vector<shell::Json> reports;
  test.on_recorded = [&](shell::App& app, const RecordedCall& call) {
    if (call.command != "report") return;
    reports.push_back(call.args);
    auto cloud = app.get_webview("cloud");
    switch (reports.size()) {
      case 1:
      case 3:
        cloud->eval("location.reload()");
        break;
      case 2:
        cloud->eval("history.replaceState(null, '', '/ui/'); location.hash = " +
                    shell::Json(param.hash_route).dump() + "; ask('hash')");
        break;
      default:
        app.exit(0);
    }
  };

  ASSERT_EQ(test.run(60000), 0) << "the page stopped answering after " << reports.size() << " reports";
  EXPECT_TRUE(refused.empty()) << refused.front();
  ASSERT_EQ(reports.size(), 4u);
  // The engine writes each address as the standard does, and so does the
  // system's reader.
  auto written = [&](const std::string& tail) { return platform::Url::parse(home + "/ui/" + tail)->href(); };
  const std::vector<std::string> hrefs = {written(param.address), written(param.address),
                                          written(param.hash_route), written(param.hash_route)};
  for (std::size_t i = 0; i < reports.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(reports[i].value("href", ""), hrefs[i]);
    EXPECT_EQ(reports[i]["answer"], (shell::Json{{"ok", true}, {"key", "key"}}));
  }
  // A reload is a new document; a hash route keeps the document.
  EXPECT_NE(reports[1]["token"], reports[0]["token"]);
  EXPECT_EQ(reports[2]["token"], reports[1]["token"]);
  EXPECT_NE(reports[3]["token"], reports[2]["token"]);
}

INSTANTIATE_TEST_SUITE_P(PageAddresses, CloudPageAddress,
                         ::testing::Values(Address{"bar", "?q=a|b", "#/list?q=a|b"},
                                           Address{"json", "#/d={\"a\":1}", "#/d={\"a\":1}"},
                                           Address{"brackets", "?ids=[1]", "#/list?ids=[1]"},
                                           Address{"caret", "#/a^b", "#/a^b"},
                                           Address{"percent", "?q=100%", "#/list?q=100%"}),
                         [](const auto& info) { return std::string(info.param.name); });

// GLib resolves every ".localhost" name to this machine, where any program
// may serve a page under the app pages' name: it is a remote page like any
// other, without the grants of the app pages.
TEST(PageAddresses, APageAtTheAppHostsHttpNameGetsNoAppGrant) {
  StaticServer server;
  const std::string origin = "http://plenovar.localhost:" + std::to_string(server.port());
  server.add("index.html", R"(<!doctype html><script>
const settle = (promise) => promise.then(() => 'answered', (error) => String(error));
(async () => {
  const local = await settle(__PLENOVAR__.invoke('report', {}));
  __PLENOVAR__.invoke('tell', { local });
})();
</script>)");

  ShellTest test;
  grant_remote(test.permissions, "tell", origin + "/*", {"main"});
  test.on_command = [](shell::App& app, shell::CommandCall& call) {
    call.reply.resolve(nullptr);
    if (call.name == "tell") app.exit(0);
    return true;
  };
  auto window = app_window("main", "unused.html");
  window.webview.address = shell::PageAddress::external(origin + "/index.html");
  test.configured_windows = {window};

  ASSERT_EQ(test.run(30000), 0);
  EXPECT_TRUE(test.calls_of("report").empty());
  auto told = test.calls_of("tell");
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].args.value("local", ""), "command report is not allowed for this page");
  EXPECT_EQ(told[0].url, origin + "/index.html");
  // Nor may the app pages' windows load it.
  EXPECT_FALSE(allow_app_pages(origin + "/index.html"));
}

}  // namespace
}  // namespace plenovar::testing
