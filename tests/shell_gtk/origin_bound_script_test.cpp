// Scripts the system evaluates on behalf of an origin run only in a
// document of that origin, however the page tries to claim another.
#include <gtest/gtest.h>

#include "app/origin_bound_script.h"
#include "shell_fixture.h"

namespace plenovar::testing {
namespace {

// Builds a page whose first script defines mark() to report a name together with the document's
// real location.origin. The later scripts try to pose as the claimed origin by redefining
// location, location.origin and Location.prototype.origin, and by shadowing location with let and
// var. Because each attempt sits in a try or in its own script element, a failure in one still
// lets the last script call mark('ready').
std::string marking_page(const std::string& claimed) {
  return R"(<!doctype html><script>
window.mark = (name) => __PLENOVAR__.invoke('report', { name, origin: location.origin });
</script><script>
// A page may try to pass for another origin; none of these takes.
const claimed = ')" + claimed + R"(';
try { Object.defineProperty(window, 'location', { value: { origin: claimed } }); } catch (_) {}
try { Object.defineProperty(location, 'origin', { value: claimed }); } catch (_) {}
try { Object.defineProperty(Location.prototype, 'origin', { get: () => claimed }); } catch (_) {}
</script><script>
let location = { origin: 'never' };
</script><script>
var location;
mark('ready');
</script>)";
}

// Each server's page claims the other server's origin, so a script that followed the claim would
// mark in the wrong document. On 'ready', both origin-bound scripts are sent, then mark('done'). A
// done from a moves the window to b, and a done from b ends the run.
TEST(OriginBoundScripts, RunOnlyInADocumentOfTheirOrigin) {
  StaticServer first;
  StaticServer second;
  const std::string a = first.origin();
  const std::string b = second.origin();
  first.add("page.html", marking_page(b));
  second.add("page.html", marking_page(a));

  ShellTest test;
  // Both origins may call report from the main window, so every mark that actually runs is
  // recorded.
  for (const auto& origin : {a, b}) grant_remote(test.permissions, "report", origin + "/*", {"main"});
  auto window = app_window("main", "unused.html");
  window.webview.address = shell::PageAddress::external(a + "/page.html");
  test.configured_windows = {window};
  std::vector<std::string> marks;
  test.on_recorded = [&](shell::App& app, const RecordedCall& call) {
    auto name = call.args.value("name", "");
    marks.push_back(name + "@" + call.args.value("origin", ""));
    auto view = app.get_webview("main");
    if (name == "ready") {
      // In order: each bound script, then one that marks the end.
      for (const auto& origin : {a, b}) (void)eval_in_origin(*view, origin, "mark('for " + origin + "')");
      (void)view->eval("mark('done')");
    } else if (name == "done" && call.args.value("origin", "") == a) {
      (void)view->navigate(b + "/page.html");
    } else if (name == "done") {
      app.exit(0);
    }
  };

  EXPECT_EQ(test.run(30000), 0);
  // The marks for the other origin are absent, which shows that only the script bound to the
  // document's own origin ran. Each 'for' mark comes before its 'done', in the order the scripts
  // were sent.
  EXPECT_EQ(marks, (std::vector<std::string>{"ready@" + a, "for " + a + "@" + a, "done@" + a,
                                             "ready@" + b, "for " + b + "@" + b, "done@" + b}));
}

}  // namespace
}  // namespace plenovar::testing
