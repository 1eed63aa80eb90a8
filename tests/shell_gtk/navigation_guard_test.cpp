// The navigation guard in the real engine. A refused top-frame navigation
// does not happen, whatever starts it: no request leaves, no load event
// fires, and the page that asked stays, alive. A frame of the refused origin
// still loads in the page, and pages open no windows.
#include <gtest/gtest.h>

#include "shell_fixture.h"

namespace plenovar::shell {
void PrintTo(PageLoadEvent event, std::ostream* out) {
  *out << (event == PageLoadEvent::Started ? "Started" : "Finished");
}
}  // namespace plenovar::shell

namespace plenovar::testing {
namespace {

using enum shell::PageLoadEvent;
using Loads = std::vector<std::pair<shell::PageLoadEvent, std::string>>;

constexpr const char* kProbeUrl = "plenovar://localhost/probe.html";

// The page first loads a frame of the foreign origin; then it moves its own
// top frame in the way the test names, and says when asked whether it is
// still there.
std::string probe_page(const std::string& allowed, const std::string& foreign) {
  return R"(<!doctype html><meta charset="utf-8"><script>
const ALLOWED = ')" + allowed + R"(', FOREIGN = ')" + foreign + R"(';
const SECRET = FOREIGN + '/secret?leak=1';
window.token = String(Math.random());
const report = (args) => __PLENOVAR__.invoke('report', args);
const go = {
  blank: () => location.assign('about:blank'),
  data: () => location.assign('data:text/html,<p>data</p>'),
  blob: () => location.assign(URL.createObjectURL(new Blob(['<p>blob</p>'], { type: 'text/html' }))),
  foreign: () => location.assign(SECRET),
  form: () => {
    const form = document.createElement('form');
    form.method = 'post';
    form.action = SECRET;
    document.body.append(form);
    form.submit();
  },
  redirect: () => location.assign(ALLOWED + '/redirect?to=' + encodeURIComponent(SECRET)),
  refresh: () => {
    const meta = document.createElement('meta');
    meta.httpEquiv = 'refresh';
    meta.content = '0;url=' + SECRET;
    document.head.append(meta);
  },
  open: () => {
    window.opened = String(window.open(SECRET));
    const link = document.createElement('a');
    link.href = SECRET;
    link.target = '_blank';
    document.body.append(link);
    link.click();
  },
};
window.probe = (name) => go[name]();
window.still = (round) => report({ step: 'still', round, href: location.href, token: window.token,
                                   opened: window.opened || 'nothing' });
addEventListener('message', (event) => {
  if (event.data === 'frame-loaded') report({ step: 'ready', token: window.token });
});
addEventListener('load', () => {
  const frame = document.createElement('iframe');
  frame.src = FOREIGN + '/frame.html';
  document.body.append(frame);
});
</script><body></body>)";
}

constexpr const char* kForeignFrame =
    "<!doctype html><script>parent.postMessage('frame-loaded', '*')</script>frame";

bool starts_with(const std::string& text, const std::string& prefix) {
  return text.rfind(prefix, 0) == 0;
}

struct Outcome {
  int exit_code = 0;
  shell::Json ready;
  shell::Json still;
  Loads loads;
  std::vector<std::string> foreign_requests;
  std::vector<std::string> other_view_guarded;
};

// Runs the probe `name` in the window's own view, or in a child view laid
// over a window whose main view shows another app page. The page is asked
// twice whether it is still there once the guard has refused its address
// (at once when nothing is refused): the second question reaches it after
// every step of the refused navigation, a form's extra round included.
Outcome run_probe(const std::string& name, bool refused, bool in_child_view) {
  StaticServer allowed;
  StaticServer foreign;
  foreign.add("frame.html", kForeignFrame);
  const std::string probed = in_child_view ? "ai-inline" : "main";

  ShellTest test;
  test.pages->add("probe.html", probe_page(allowed.origin(), foreign.origin()));
  test.pages->add("other.html", "<!doctype html>other");
  Outcome outcome;
  bool probing = false;
  shell::App* app = nullptr;
  auto ask_still = [&](int round) {
    app->run_on_ui_thread(
        [&, round] { app->get_webview(probed)->eval("still(" + std::to_string(round) + ")"); });
  };

  shell::WebviewSpec view;
  view.label = probed;
  view.address = shell::PageAddress::app_page("probe.html");
  view.navigation_guard = [&](const std::string& url) {
    bool allow =
        starts_with(url, "plenovar://localhost/") || starts_with(url, allowed.origin() + "/");
    if (!allow && probing) {
      probing = false;
      ask_still(1);
    }
    return allow;
  };
  view.on_page_load = [&](shell::Webview&, shell::PageLoadEvent event, const std::string& url) {
    outcome.loads.emplace_back(event, url);
  };

  auto window = app_window("main", in_child_view ? "other.html" : "probe.html");
  if (in_child_view) {
    window.webview.navigation_guard = [&](const std::string& url) {
      outcome.other_view_guarded.push_back(url);
      return true;
    };
    test.setup = [&](shell::App& app) -> Status {
      auto added = app.get_window("main")->add_child_webview({view, {0, 0, 400, 300}, false});
      if (!added) return fail(added.error());
      return {};
    };
  } else {
    window.webview = view;
  }
  test.configured_windows = {window};
  test.on_recorded = [&](shell::App& running, const RecordedCall& call) {
    app = &running;
    auto step = call.args.value("step", "");
    if (step == "ready") {
      outcome.ready = call.args;
      probing = refused;
      app->get_webview(probed)->eval("probe('" + name + "')");
      if (!refused) ask_still(1);
    } else if (step == "still" && call.args.value("round", 0) == 1) {
      ask_still(2);
    } else if (step == "still") {
      outcome.still = call.args;
      app->exit(0);
    }
  };

  outcome.exit_code = test.run();
  outcome.foreign_requests = foreign.requests();
  return outcome;
}

void expect_nothing_happened(const Outcome& outcome, const Loads& loads) {
  ASSERT_EQ(outcome.exit_code, 0) << "the probe did not come to its end";
  // The same document is still there, at the same address.
  EXPECT_EQ(outcome.still.value("href", ""), kProbeUrl);
  EXPECT_EQ(outcome.still.value("token", ""), outcome.ready.value("token", "?"));
  EXPECT_EQ(outcome.loads, loads);
  // The foreign origin heard only from the page's own frame.
  EXPECT_EQ(outcome.foreign_requests, std::vector<std::string>{"GET /frame.html"});
}

const Loads kProbeLoad = {{Started, kProbeUrl}, {Finished, kProbeUrl}};

// One process for each case (ctest runs each on its own): the cases share
// no engine state.
class RefusedTopFrameNavigation : public ::testing::TestWithParam<const char*> {};

TEST_P(RefusedTopFrameNavigation, NeverStartsAndTheFramesStay) {
  std::string name = GetParam();
  auto outcome = run_probe(name, /*refused=*/true, /*in_child_view=*/false);
  // The redirect's first address is allowed: that load starts, and ends
  // where its redirect is refused, on the page it started from.
  expect_nothing_happened(outcome, name == "redirect" ? Loads{{Started, kProbeUrl},
                                                              {Finished, kProbeUrl},
                                                              {Started, kProbeUrl},
                                                              {Finished, kProbeUrl}}
                                                      : kProbeLoad);
}

INSTANTIATE_TEST_SUITE_P(NavigationGuard, RefusedTopFrameNavigation,
                         ::testing::Values("blank", "data", "blob", "foreign", "form", "redirect",
                                           "refresh"),
                         [](const auto& info) { return std::string(info.param); });

class RefusedInChildWebview : public ::testing::TestWithParam<const char*> {};

TEST_P(RefusedInChildWebview, ByItsOwnGuard) {
  auto outcome = run_probe(GetParam(), /*refused=*/true, /*in_child_view=*/true);
  expect_nothing_happened(outcome, kProbeLoad);
  // The window's main view is asked about its own page only (if it has come
  // that far).
  for (const auto& url : outcome.other_view_guarded)
    EXPECT_EQ(url, "plenovar://localhost/other.html");
}

INSTANTIATE_TEST_SUITE_P(NavigationGuard, RefusedInChildWebview,
                         ::testing::Values("blank", "foreign"),
                         [](const auto& info) { return std::string(info.param); });

TEST(NavigationGuard, PagesOpenNoWindows) {
  auto outcome = run_probe("open", /*refused=*/false, /*in_child_view=*/false);
  expect_nothing_happened(outcome, kProbeLoad);
  EXPECT_EQ(outcome.still.value("opened", ""), "null");
}

// A page that moves its own address to one its guard refuses (history
// needs no navigation) and then loads that address: by a reload, by going
// there again, or through an allowed redirect that leads back to it. The
// engine names the top frame's redirect only on hosts it sends fetch
// metadata to; "[::ffff:7f00:1]" reaches the same server without it.
struct OwnAddressCase {
  const char* name;
  bool headerless;
  const char* script;
};

void PrintTo(const OwnAddressCase& c, std::ostream* out) { *out << c.name; }

class RefusedOwnAddress : public ::testing::TestWithParam<OwnAddressCase> {};

TEST_P(RefusedOwnAddress, LeavesTheDocumentInPlaceAndRequestsNothing) {
  const auto& param = GetParam();
  StaticServer server;
  const std::string origin = param.headerless
                                 ? "http://[::ffff:7f00:1]:" + std::to_string(server.port())
                                 : server.origin();
  server.add("a.html", R"(<!doctype html><p id="text">page a</p><script>
window.token = String(Math.random());
const report = (args) => __PLENOVAR__.invoke('report', args);
window.still = (round) => report({ step: 'still', round, href: location.href, token: window.token,
                                   text: document.getElementById('text').textContent });
report({ step: 'ready', token: window.token });
</script>)");
  server.add("b.html", "<!doctype html><body>page b<script>__PLENOVAR__.invoke('report', { step: 'b' })</script></body>");
  const std::string refused = origin + "/b.html";

  ShellTest test;
  grant_remote(test.permissions, "report", origin + "/*", {"main"});
  shell::App* app = nullptr;
  bool probing = false;
  auto ask_still = [&](int round) {
    app->run_on_ui_thread(
        [&, round] { app->get_webview("main")->eval("still(" + std::to_string(round) + ")"); });
  };
  shell::Json ready, still;
  std::vector<std::string> finished;
  auto window = app_window("main", "unused.html");
  window.webview.address = shell::PageAddress::external(origin + "/a.html");
  window.webview.navigation_guard = [&](const std::string& url) {
    bool allow = url.rfind(origin + "/", 0) == 0 && url != refused;
    if (!allow && probing) {
      probing = false;
      ask_still(1);
    }
    return allow;
  };
  window.webview.on_page_load = [&](shell::Webview&, shell::PageLoadEvent event, const std::string& url) {
    if (event == Finished) finished.push_back(url);
  };
  test.configured_windows = {window};
  test.on_recorded = [&](shell::App& running, const RecordedCall& call) {
    app = &running;
    auto step = call.args.value("step", "");
    if (step == "ready" && ready.is_null()) {
      ready = call.args;
      probing = true;
      app->get_webview("main")->eval(param.script);
    } else if (step == "still" && call.args.value("round", 0) == 1) {
      ask_still(2);
    } else if (step == "still") {
      still = call.args;
      app->exit(0);
    } else {
      ADD_FAILURE() << "unexpected report " << call.args.dump();
    }
  };

  ASSERT_EQ(test.run(30000), 0) << "the page did not answer";
  EXPECT_EQ(still.value("token", ""), ready.value("token", "?"));
  EXPECT_EQ(still.value("text", ""), "page a");
  EXPECT_EQ(still.value("href", ""), refused);  // where the document put itself
  for (const auto& url : finished) EXPECT_EQ(url.rfind(origin + "/", 0), 0u) << url;
  for (const auto& request : server.requests()) EXPECT_NE(request, "GET /b.html");
}

INSTANTIATE_TEST_SUITE_P(
    NavigationGuard, RefusedOwnAddress,
    ::testing::Values(
        OwnAddressCase{"reload", false, "history.pushState({}, '', '/b.html'); location.reload();"},
        OwnAddressCase{"reload_headerless", true, "history.pushState({}, '', '/b.html'); location.reload();"},
        OwnAddressCase{"again", false, "history.pushState({}, '', '/b.html'); location.assign(location.href);"},
        OwnAddressCase{"redirect", false,
                       "history.pushState({}, '', '/b.html'); location.assign('/redirect?to=%2Fb.html');"},
        OwnAddressCase{"redirect_headerless", true,
                       "history.pushState({}, '', '/b.html'); location.assign('/redirect?to=%2Fb.html');"}),
    [](const auto& info) { return std::string(info.param.name); });

// The web process stops a top-frame load that has no allowing verdict, so
// every kind of allowed navigation must reach it with one.
TEST(NavigationGuard, AllowedNavigationsOfEveryKindProceed) {
  StaticServer allowed;
  for (const char* page : {"a.html", "b.html"}) allowed.add(page, "<!doctype html>page");
  const std::string a = allowed.origin() + "/a.html";
  const std::string b = allowed.origin() + "/b.html";
  const std::string c = allowed.origin() + "/c.html";
  // What to do once each page has finished loading, in order.
  const std::vector<std::pair<std::string, std::string>> steps = {
      {"plenovar://localhost/start.html",  // a link
       "const l = document.createElement('a'); l.href = '" + a +
           "'; document.body.append(l); l.click();"},
      {a,  // the document's own address changes, then a reload
       "history.pushState({}, '', '#pushed'); location.hash = 'frag'; location.reload();"},
      {a + "#frag",  // a redirect to another allowed page
       "location.assign('" + allowed.origin() + "/redirect?to=' + encodeURIComponent('" + b + "'));"},
      {b, "history.back();"},
      {a + "#frag",  // a form
       "const f = document.createElement('form'); f.method = 'post'; f.action = '" + c +
           "'; document.body.append(f); f.submit();"},
      {c, ""},
  };

  ShellTest test;
  test.pages->add("start.html", "<!doctype html><body>start</body>");
  shell::App* app = nullptr;
  test.setup = [&](shell::App& running) -> Status {
    app = &running;
    return {};
  };
  std::vector<std::string> finished;
  auto window = app_window("main", "start.html");
  window.webview.navigation_guard = [&](const std::string& url) {
    return starts_with(url, "plenovar://localhost/") || starts_with(url, allowed.origin() + "/");
  };
  window.webview.on_page_load = [&](shell::Webview& view, shell::PageLoadEvent event,
                                    const std::string& url) {
    if (event != Finished) return;
    finished.push_back(url);
    bool expected = finished.size() <= steps.size() && url == steps[finished.size() - 1].first;
    const std::string& script = expected ? steps[finished.size() - 1].second : "";
    if (script.empty())
      app->exit(0);
    else
      view.eval(script);
  };
  test.configured_windows = {window};

  ASSERT_EQ(test.run(), 0);
  std::vector<std::string> expected;
  for (const auto& [url, _] : steps) expected.push_back(url);
  EXPECT_EQ(finished, expected);
}

}  // namespace
}  // namespace plenovar::testing
