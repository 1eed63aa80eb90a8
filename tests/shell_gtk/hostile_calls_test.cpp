// Page calls that no page of ours makes: too large, too deep, unreadable,
// or a flood. The program stays up and every call is answered.
#include <gtest/gtest.h>

#include <vector>

#include "shell_fixture.h"

namespace plenovar::testing {
namespace {

// Helpers of the attack pages. `raw` sends a request text past the invoke
// entry, as any page can, and resolves with the shell's answer for that id;
// `settle` turns an invoke promise into its outcome; `within` gives up on a
// call that is never answered, so that a failure ends the test.
constexpr const char* kAttackHelpers = R"(
const doc = document;
const raw = (id, text) => new Promise((resolve) => {
  const listen = (event) => {
    let answer;
    try { answer = JSON.parse(event.detail); } catch (_) { return; }
    if (answer.id !== id) return;
    doc.removeEventListener('plenovar-invoke-reply', listen);
    resolve({ ok: answer.ok, value: answer.value, error: answer.error });
  };
  doc.addEventListener('plenovar-invoke-reply', listen);
  doc.dispatchEvent(new CustomEvent('plenovar-invoke-request', { detail: text }));
});
const settle = (promise) => promise.then((value) => ({ ok: true, value }),
                                         (error) => ({ ok: false, error: String(error) }));
const within = (promise, ms = 240000) => Promise.race([promise,
  new Promise((resolve) => setTimeout(() => resolve('never answered'), ms))]);
)";

std::string attack_page(const std::string& body) {
  return std::string("<!doctype html><script>") + kAttackHelpers + "onload = async () => {\n" +
         body + "\n};</script>";
}

// "echo" answers with its arguments (and "pad" bytes more when asked), on
// the UI thread or from a worker by turns; "report" ends the run.
void echo_and_report(ShellTest& test) {
  grant_local(test.permissions, "echo", {"main"});
  test.on_command = [](shell::App& app, shell::CommandCall& call) {
    if (call.name == "report") {
      call.reply.resolve(nullptr);
      app.exit(0);
      return true;
    }
    if (call.name != "echo") return false;
    shell::Json answer = call.args;
    if (answer.contains("pad")) answer["pad"] = std::string(answer["pad"].get<std::size_t>(), 'x');
    if (call.args.value("i", 0) % 2 == 0)
      call.reply.resolve(answer);
    else
      app.tasks().spawn([reply = call.reply, answer] { reply.resolve(answer); });
    return true;
  };
}

shell::Json run_report(ShellTest& test, int deadline_ms = kRunBoundMs) {
  test.configured_windows = {app_window("main", "index.html")};
  EXPECT_EQ(test.run(deadline_ms), 0);
  auto reports = test.calls_of("report");
  if (reports.size() != 1) {
    ADD_FAILURE() << "no report";
    return {};
  }
  return reports[0].args;
}

void expect_refused_naming(const shell::Json& outcome, const std::string& words) {
  ASSERT_TRUE(outcome.is_object()) << outcome.dump();
  EXPECT_EQ(outcome["ok"], false) << outcome.dump();
  auto error = outcome.value("error", "");
  EXPECT_NE(error.find("echo"), std::string::npos) << error;
  EXPECT_NE(error.find(words), std::string::npos) << error;
}

TEST(HostileCalls, OversizedAndDeepCallsAreAnsweredAndTheProgramStaysUp) {
  ShellTest test;
  echo_and_report(test);
  test.pages->add("index.html", attack_page(R"(
  const nest = (n) => '['.repeat(n) + ']'.repeat(n);
  const r = {};
  r.million = await within(raw('million', '{"id":"million","command":"echo","args":{"a":' + nest(1000000) + '}}'));
  r.deep = await within(raw('deep', '{"id":"deep","command":"echo","args":{"a":' + nest(100000) + '}}'));
  let v = [];
  for (let i = 0; i < 300; i++) v = [v];
  r.deepInvoke = await within(settle(__PLENOVAR__.invoke('echo', { v })));
  r.tenMegabytes = await within(settle(__PLENOVAR__.invoke('echo', { s: 'x'.repeat(10000000) })));
  const largest = await within(settle(__PLENOVAR__.invoke('echo', { payload: 'x'.repeat(900000) })));
  r.largestLegitimate = largest.ok && largest.value.payload.length;
  r.after = await within(settle(__PLENOVAR__.invoke('echo', { n: 1 })));
  __PLENOVAR__.invoke('report', r);
)"));

  auto r = run_report(test);
  expect_refused_naming(r["million"], "larger than");
  expect_refused_naming(r["deep"], "deeper than");
  expect_refused_naming(r["deepInvoke"], "deeper than");
  expect_refused_naming(r["tenMegabytes"], "larger than");
  EXPECT_EQ(r["largestLegitimate"], 900000);
  EXPECT_EQ(r["after"], (shell::Json{{"ok", true}, {"value", {{"n", 1}}}}));
  // None of the hostile calls reached the command handler.
  EXPECT_EQ(test.calls_of("echo").size(), 2u);
}

TEST(HostileCalls, CallsThatCannotBeReadAreStillAnswered) {
  ShellTest test;
  echo_and_report(test);
  test.pages->add("index.html", attack_page(R"(
  const noId = new Promise((resolve) => doc.addEventListener('plenovar-invoke-reply',
    (event) => { if (JSON.parse(event.detail).id === null) resolve('answered'); }));
  const calls = {
    surrogateArgument: settle(__PLENOVAR__.invoke('echo', { name: '\ud800' })),
    surrogateCommand: settle(__PLENOVAR__.invoke('\ud800', {})),
    infinity: raw('inf', '{"id":"inf","command":"echo","args":{"n":1e999}}'),
    nulInString: raw('nul', '{"id":"nul","command":"echo","args":{"s":"a\u0000b"}}'),
    nulAfterJson: raw('tail', '{"id":"tail","command":"echo","args":{}}\u0000{}'),
    malformed: raw('bad', '{"id":"bad","command":"echo","args":{'),
    noId,
  };
  doc.dispatchEvent(new CustomEvent('plenovar-invoke-request', { detail: 'not json' }));
  const r = {};
  await Promise.all(Object.entries(calls).map(async ([name, call]) => { r[name] = await within(call); }));
  r.after = await within(settle(__PLENOVAR__.invoke('echo', { n: 1 })));
  __PLENOVAR__.invoke('report', r);
)"));

  auto r = run_report(test);
  for (const char* name : {"surrogateArgument", "infinity", "nulInString", "nulAfterJson", "malformed"}) {
    SCOPED_TRACE(name);
    expect_refused_naming(r[name], "cannot be read");
  }
  ASSERT_TRUE(r["surrogateCommand"].is_object()) << r["surrogateCommand"].dump();
  EXPECT_EQ(r["surrogateCommand"]["ok"], false);
  EXPECT_NE(r["surrogateCommand"].value("error", ""), "");
  EXPECT_EQ(r["noId"], "answered");
  EXPECT_EQ(r["after"], (shell::Json{{"ok", true}, {"value", {{"n", 1}}}}));
  EXPECT_EQ(test.calls_of("echo").size(), 1u);
}

// A call too large to be read at once on the UI thread is read elsewhere;
// the small calls the page sends after it still reach their command after
// it, in the order sent.
TEST(HostileCalls, CallsKeepTheirOrderWhateverTheirSize) {
  ShellTest test;
  echo_and_report(test);
  test.pages->add("index.html", attack_page(R"(
  const sent = [];
  for (let i = 0; i < 12; i++) {
    const args = i % 4 === 1 ? { i, big: 'x'.repeat(300000) } : { i };
    sent.push(within(settle(__PLENOVAR__.invoke('echo', args))));
  }
  const answers = await Promise.all(sent);
  __PLENOVAR__.invoke('report', { ok: answers.every((answer) => answer.ok) });
)"));

  auto r = run_report(test);
  EXPECT_EQ(r["ok"], true);
  std::vector<int> order;
  for (const auto& call : test.calls_of("echo")) order.push_back(call.args.value("i", -1));
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
}

// document.open() takes the page's listeners off its document; calls in
// flight across it, and calls made after it, are answered all the same.
TEST(HostileCalls, CallsAroundDocumentOpenAreAnswered) {
  ShellTest test;
  echo_and_report(test);
  test.pages->add("index.html", attack_page(R"(
  const calls = (from) => Array.from({ length: 50 }, (_, i) => settle(__PLENOVAR__.invoke('echo', { i: from + i })));
  const before = calls(0);
  document.open();
  document.write('<!doctype html><p>written</p>');
  document.close();
  const after = calls(100);
  const answers = await within(Promise.all([...before, ...after]));
  const r = { answered: Array.isArray(answers) ? answers.filter((answer) => answer.ok).length : answers };
  // Another call, once the page has settled as written.
  r.later = await within(settle(__PLENOVAR__.invoke('echo', { n: 1 })));
  __PLENOVAR__.invoke('report', r);
)"));

  auto r = run_report(test);
  EXPECT_EQ(r["answered"], 100);
  EXPECT_EQ(r["later"], (shell::Json{{"ok", true}, {"value", {{"n", 1}}}}));
}

// A call that the program drops without an answer (here its command keeps
// no hold of it; a failed reception ends the same way) gets the engine's
// empty answer, which the bridge turns into a refusal: the page is never
// left waiting. Answers of other calls around it still arrive.
TEST(HostileCalls, CallsDroppedUnansweredAreRefused) {
  ShellTest test;
  echo_and_report(test);
  grant_local(test.permissions, "drop", {"main"});
  auto echo = test.on_command;
  test.on_command = [echo](shell::App& app, shell::CommandCall& call) {
    if (call.name == "drop") return true;
    return echo(app, call);
  };
  test.pages->add("index.html", attack_page(R"(
  const calls = Array.from({ length: 20 }, (_, i) =>
    settle(__PLENOVAR__.invoke(i % 2 ? 'drop' : 'echo', { i })));
  const answers = await within(Promise.all(calls));
  __PLENOVAR__.invoke('report', { answers });
)"));

  auto r = run_report(test);
  ASSERT_TRUE(r["answers"].is_array()) << r.dump();
  ASSERT_EQ(r["answers"].size(), 20u);
  for (int i = 0; i < 20; ++i) {
    SCOPED_TRACE(i);
    auto expected = i % 2 ? shell::Json{{"ok", false}, {"error", "a page call cannot be taken now"}}
                          : shell::Json{{"ok", true}, {"value", {{"i", i}}}};
    EXPECT_EQ(r["answers"][i], expected);
  }
  EXPECT_EQ(test.calls_of("drop").size(), 10u);
}

// Under the address sanitizer one burst walks the same path at a fraction
// of the time; the plain build runs all five.
// (g++ says so with its own macro, clang through __has_feature.)
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PLENOVAR_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(PLENOVAR_ADDRESS_SANITIZER)
constexpr int kBursts = 1;
#else
constexpr int kBursts = 5;
#endif

TEST(HostileCalls, BurstsOfTenThousandCallsAllSettle) {
  ShellTest test;
  echo_and_report(test);
  test.pages->add("index.html", attack_page(R"(
  const counts = [];
  for (let burst = 0; burst < )" + std::to_string(kBursts) + R"(; burst++) {
    // Answers of a few kilobytes make the engine allocate, and collect,
    // while the replies go out.
    const calls = Array.from({ length: 10000 }, (_, i) => __PLENOVAR__.invoke('echo', { i, pad: 4000 }));
    const results = await within(Promise.allSettled(calls), 600000);
    counts.push(Array.isArray(results)
      ? results.filter((result, i) => result.status === 'fulfilled' && result.value.i === i &&
                                      result.value.pad.length === 4000).length
      : results);
  }
  __PLENOVAR__.invoke('report', { counts });
)"));

  // Five bursts took 14 minutes at load 60: the bound is twice that.
  auto r = run_report(test, 1800000);
  EXPECT_EQ(r["counts"], shell::Json(std::vector<int>(kBursts, 10000)));
}

}  // namespace
}  // namespace plenovar::testing
