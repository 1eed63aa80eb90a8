// Page calls through the real engine: values, errors, refusals, and frames
// that must never reach the command handler.
#include <gtest/gtest.h>

#include "shell_fixture.h"

namespace plenovar::testing {
namespace {

// Tries every way a frame's own script could reach the handler. (A
// same-origin frame may script the top frame itself, parent.__PLENOVAR__
// included; that is the top page acting, under the top page's URL.)
constexpr const char* kFrameProbe = R"(<!doctype html><script>
  const request = (from) => JSON.stringify({ id: 1, command: 'echo', args: { from } });
  document.dispatchEvent(new CustomEvent('plenovar-invoke-request', { detail: request('frame-own-document') }));
  try { window.webkit.messageHandlers.plenovarInvoke.postMessage(request('frame-handler')); } catch (_) {}
  try { window.__PLENOVAR__.invoke('echo', { from: 'frame-entry' }); } catch (_) {}
  window.frameSawEntry = typeof window.__PLENOVAR__;
  window.frameSawInit = typeof window.__initSeen;
</script>frame)";

std::string top_page(const std::string& cross_origin_frame) {
  return R"(<!doctype html><iframe id="same" src="frame.html"></iframe>
<iframe id="cross" src=")" + cross_origin_frame + R"("></iframe><script>
window.addEventListener('load', () => setTimeout(async () => {
  const r = { init: window.__initSeen === true };
  r.value = await __PLENOVAR__.invoke('echo', { n: 5, s: 'ä' });
  try { await __PLENOVAR__.invoke('fails', {}); } catch (e) { r.error = String(e); r.errorType = typeof e; }
  try { await __PLENOVAR__.invoke('forbidden', {}); } catch (e) { r.refused = e; }
  try { await __PLENOVAR__.invoke('unknown', {}); } catch (e) { r.unknown = e; }
  const same = document.getElementById('same').contentWindow;
  r.sameFrameEntry = same.frameSawEntry;
  r.sameFrameInit = same.frameSawInit;
  __PLENOVAR__.invoke('report', r);
}, 500));
</script>)";
}

TEST(CommandBridge, AnswersTopFrameCallsAndNeverHearsFrames) {
  StaticServer other_origin;
  other_origin.add("frame.html", kFrameProbe);

  ShellTest test;
  test.pages->add("index.html", top_page(other_origin.origin() + "/frame.html"));
  test.pages->add("frame.html", kFrameProbe);
  grant_local(test.permissions, "echo", {"main"});
  grant_local(test.permissions, "fails", {"main"});
  grant_local(test.permissions, "unknown", {"main"});
  grant_local(test.permissions, "forbidden", {"another-window"});
  auto window = app_window("main", "index.html");
  window.webview.init_scripts = {"window.__initSeen = true;"};
  test.configured_windows = {window};
  test.on_command = [](shell::App& app, shell::CommandCall& call) {
    if (call.name == "echo") {
      // Answered from a worker thread, as command bodies that wait do.
      app.tasks().spawn([reply = call.reply, args = call.args] { reply.resolve(args); });
      return true;
    }
    if (call.name == "fails") {
      call.reply.reject("実行できません");
      return true;
    }
    if (call.name == "report") {
      call.reply.resolve(nullptr);
      return true;
    }
    return false;
  };
  test.on_recorded = [](shell::App& app, const RecordedCall& call) {
    if (call.command == "report") app.exit(0);
  };

  ASSERT_EQ(test.run(), 0);

  auto reports = test.calls_of("report");
  ASSERT_EQ(reports.size(), 1u);
  const auto& r = reports[0].args;
  EXPECT_EQ(r["init"], true);
  EXPECT_EQ(r["value"], (shell::Json{{"n", 5}, {"s", "ä"}}));
  EXPECT_EQ(r["error"], "実行できません");
  EXPECT_EQ(r["errorType"], "string");
  EXPECT_EQ(r["refused"], shell::refusal_message("forbidden"));
  EXPECT_EQ(r["unknown"], "command unknown not found");
  EXPECT_EQ(r["sameFrameEntry"], "undefined");
  EXPECT_EQ(r["sameFrameInit"], "undefined");
  EXPECT_EQ(reports[0].webview, "main");
  EXPECT_EQ(reports[0].url, "plenovar://localhost/index.html");
  EXPECT_EQ(reports[0].window_error, "");

  // Only the top frame's own calls reached the handler.
  for (const auto& call : test.calls()) {
    EXPECT_FALSE(call.args.contains("from")) << call.args.dump();
    EXPECT_EQ(call.url, "plenovar://localhost/index.html");
  }
  EXPECT_EQ(test.calls_of("forbidden").size(), 0u);
}

}  // namespace
}  // namespace plenovar::testing
