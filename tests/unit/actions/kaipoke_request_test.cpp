// The Kaipoke relay: its caller checks and size limit, the "ready" start of
// the Kaipoke assist, and one "kaipoke-request" run per request, against a
// recording launcher and against the stand-in kit as a real process.
#include "actions/kaipoke_request.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>

#include "app/folders.h"
#include "app/managed_states.h"
#include "desktop_harness.h"
#include "hang_bound.h"
#include "memory_probe.h"
#include "platform/fs/files.h"
#include "platform/process/process_posix.h"
#include "shell/command_args.h"

namespace plenovar {
namespace {

namespace fs = std::filesystem;
using platform::Stdio;
using testing::ChildControl;
using testing::DesktopHarness;
using Json = nlohmann::json;

// kCloudHome is CLOUD_ORIGIN as a string, and kFromCloudPage is the refusal given to any caller
// that is not the cloud page.
const std::string kCloudHome = std::string(CLOUD_ORIGIN);
const std::string kFromCloudPage = "本番画面から実行してください";

// Every "kaipoke-request" child prints `output` and ends with `code`.
void answer_with(DesktopHarness& h, std::string output, int code = 0) {
  h.launcher->on_spawn([output, code](const platform::ProcessSpec& spec, ChildControl& child) {
    // Other words, such as kaipoke, keep the launcher's default behaviour.
    if (spec.args.back() != "kaipoke-request") return;
    child.stdout_text = output;
    child.exit_code = code;
  });
}

// Sends the payload under the "payload" key as a command from the page with the given label, the
// cloud page unless told otherwise.
Result<Json> request(DesktopHarness& h, Json payload, const std::string& label = "cloud") {
  return h.call("kaipoke_request", {{"payload", std::move(payload)}}, label);
}

TEST(KaipokeRequest, CallerChecksComeFirstAndStartNothing) {
  struct Case {
    bool office_local;
    const char* label;
    std::string url;  // empty: the URL cannot be read
    std::string error;
  };
  // Only a page labelled cloud whose URL is on CLOUD_ORIGIN passes; an unreadable URL gets its own
  // text, and any refusal comes before a launch.
  const Case cases[] = {
      {false, "home", kCloudHome + "/ui/", kFromCloudPage},
      {false, "cloud", "", "本体を開いてください"},
      {false, "cloud", "https://example.org/", kFromCloudPage},
      {false, "cloud", "http://127.0.0.1:8768/ui/", kFromCloudPage},
      {false, "cloud", "not a url", kFromCloudPage},
      // Office-local: the table still grants the cloud origin, the check
      // does not.
      {true, "cloud", kCloudHome + "/ui/", kFromCloudPage},
      {true, "ai", "http://127.0.0.1:8768/ui/", kFromCloudPage},
  };
  for (const auto& c : cases) {
    DesktopHarness h(c.office_local);
    // An empty URL case opens about:blank and then makes the URL read fail.
    auto page = h.open_page(c.label, c.url.empty() ? "about:blank" : c.url);
    if (c.url.empty()) page->fail_url("no url");
    auto answer = request(h, {{"operation", "ready"}}, c.label);
    ASSERT_FALSE(answer) << c.label << " " << c.url;
    EXPECT_EQ(answer.error(), c.error) << c.label << " " << c.url;
    EXPECT_TRUE(h.launcher->specs().empty());
  }
}

TEST(KaipokeRequest, SendsTheCompactTextAndAnswersThePrintedValue) {
  for (bool office_local : {false, true}) {
    DesktopHarness h(office_local);
    h.open_page("cloud", std::string(home_url_for(office_local)) + "/schedule?x#y");
    // Whitespace around the printed value, carriage return and tab included, is accepted, and exit
    // code 1 does not stop the value from being the answer.
    answer_with(h, " \r\n\t{\"ok\":[1,2]}\n ", /*code=*/1);
    // The keys are given out of order, so the sent text shows they are sorted.
    auto answer = request(h, {{"b", {1, 2}}, {"a", "かな"}});
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer, Json({{"ok", {1, 2}}}));

    auto specs = h.launcher->specs();
    ASSERT_EQ(specs.size(), 1u);
    const auto& spec = specs[0];
    EXPECT_EQ(spec.args.back(), "kaipoke-request");
    EXPECT_EQ(spec.program, h.install.path() / "runtime/python/python.exe");
    EXPECT_EQ(spec.creation_flags, platform::CREATE_NO_WINDOW);
    // Input and output are piped and the error stream is discarded.
    EXPECT_EQ(spec.stdin_mode, Stdio::Piped);
    EXPECT_EQ(spec.stdout_mode, Stdio::Piped);
    EXPECT_EQ(spec.stderr_mode, Stdio::Null);
    // Keys in byte order, no white space, no line end.
    EXPECT_EQ(h.launcher->child_for("kaipoke-request")->stdin_text, "{\"a\":\"かな\",\"b\":[1,2]}");
  }
}

TEST(KaipokeRequest, TheLimitCountsTheBytesOfTheCompactText) {
  DesktopHarness h;
  h.open_page("cloud", kCloudHome + "/");
  answer_with(h, "null");
  // Two quotes around the string.
  auto at_limit = request(h, std::string(kKaipokeRequestLimit - 2, 'a'));
  ASSERT_TRUE(at_limit) << at_limit.error();
  EXPECT_EQ(h.launcher->child_for("kaipoke-request")->stdin_text.size(), kKaipokeRequestLimit);

  auto over = request(h, {{"operation", "ready"}, {"x", std::string(kKaipokeRequestLimit, 'a')}});
  // An oversized request is refused before any launch, so only the first run is recorded.
  EXPECT_EQ(over.error(), "送信量が上限を超えています");
  // Bytes, not characters: 300,000 three-byte characters and two quotes.
  std::string kana;
  for (std::size_t i = 0; i < kKaipokeRequestLimit / 3; ++i) kana += "あ";
  EXPECT_EQ(request(h, kana).error(), "送信量が上限を超えています");
  EXPECT_EQ(h.launcher->words(), std::vector<std::string>{"kaipoke-request"});
}

TEST(KaipokeRequest, OnlyTheStringReadyStartsTheKaipokeAssist) {
  struct Case {
    Json payload;
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {{{"operation", "ready"}}, {"kaipoke", "kaipoke-request"}},
      {{{"operation", "Ready"}}, {"kaipoke-request"}},
      {{{"operation", true}}, {"kaipoke-request"}},
      {{{"operation", "ready "}}, {"kaipoke-request"}},
      {Json::array({"operation", "ready"}), {"kaipoke-request"}},
      {"ready", {"kaipoke-request"}},
      {nullptr, {"kaipoke-request"}},
  };
  for (const auto& c : cases) {
    DesktopHarness h;
    h.open_page("cloud", kCloudHome + "/");
    answer_with(h, "true");
    EXPECT_EQ(request(h, c.payload).value(), Json(true)) << c.payload.dump();
    EXPECT_EQ(h.launcher->words(), c.words) << c.payload.dump();
  }

  // A running assist is not started again; the request goes on.
  DesktopHarness h;
  h.open_page("cloud", kCloudHome + "/");
  answer_with(h, "1");
  ASSERT_TRUE(request(h, {{"operation", "ready"}}));
  ASSERT_TRUE(request(h, {{"operation", "ready"}}));
  EXPECT_EQ(h.launcher->words(),
            (std::vector<std::string>{"kaipoke", "kaipoke-request", "kaipoke-request"}));
  // Only the kaipoke assist is tracked; kaipoke-request runs are not kept in the list.
  EXPECT_EQ(h.app.state<Processes>().children.lock()->size(), 1u);
}

TEST(KaipokeRequest, AFailedAssistStartOrMissingRuntimeSendsNothing) {
  DesktopHarness h;
  h.open_page("cloud", kCloudHome + "/");
  h.launcher->fail_word("kaipoke");
  // A failed assist start ends the call before any request run.
  EXPECT_EQ(request(h, {{"operation", "ready"}}).error(), "補助機能を起動できません");
  EXPECT_EQ(h.launcher->words(), std::vector<std::string>{"kaipoke"});

  DesktopHarness bare;
  bare.open_page("cloud", kCloudHome + "/");
  fs::remove(bare.install.path() / "runtime/python/python.exe");
  const std::string missing = "実行環境がありません。Plenovarを起動し直すと準備します";
  // A missing runtime refuses every operation and launches nothing.
  EXPECT_EQ(request(bare, {{"operation", "ready"}}).error(), missing);
  EXPECT_EQ(request(bare, {{"operation", "other"}}).error(), missing);
  EXPECT_TRUE(bare.launcher->specs().empty());
}

TEST(KaipokeRequest, RunFailuresHaveTheirOwnTexts) {
  struct Case {
    const char* name;
    std::function<void(ChildControl&)> set_up;
    std::string error;
  };
  // Each stage of the run fails with its own text, and in no case is the child killed; the output
  // must be exactly one valid JSON value in UTF-8 with no byte-order mark, within
  // kKaipokeAnswerLimit and under the parser's depth bound.
  const Case cases[] = {
      {"no input pipe", [](ChildControl& c) { c.no_stdin_pipe = true; }, "入力を開けません"},
      {"write fails", [](ChildControl& c) { c.stdin_error = "EPIPE"; }, "入力を送信できません"},
      {"wait fails", [](ChildControl& c) { c.wait_error = "poll"; }, "PC補助の結果を取得できません"},
      {"prints nothing", [](ChildControl&) {}, "PC補助の結果を確認できません"},
      {"two values", [](ChildControl& c) { c.stdout_text = "{} {}"; }, "PC補助の結果を確認できません"},
      {"value and text", [](ChildControl& c) { c.stdout_text = "[1] done"; }, "PC補助の結果を確認できません"},
      {"byte-order mark", [](ChildControl& c) { c.stdout_text = "\xEF\xBB\xBF{}"; },
       "PC補助の結果を確認できません"},
      {"nested 100,000 deep", [](ChildControl& c) { c.stdout_text = std::string(100'000, '[') + std::string(100'000, ']'); },
       "PC補助の結果を確認できません"},
      {"one byte over the limit", [](ChildControl& c) { c.stdout_text = "\"" + std::string(kKaipokeAnswerLimit - 1, 'x') + "\""; },
       "PC補助の結果を確認できません"},
      {"bytes that are no UTF-8", [](ChildControl& c) { c.stdout_text = "\"\xff\xfe\""; },
       "PC補助の結果を確認できません"},
  };
  for (const auto& c : cases) {
    DesktopHarness h;
    h.open_page("cloud", kCloudHome + "/");
    h.launcher->on_spawn([&c](const platform::ProcessSpec&, ChildControl& child) {
      child.exit_code = 0;
      c.set_up(child);
    });
    EXPECT_EQ(request(h, {{"q", 1}}).error(), c.error) << c.name;
    auto child = h.launcher->child_for("kaipoke-request");
    ASSERT_TRUE(child);
    EXPECT_EQ(child->kills(), 0) << c.name;
  }

  DesktopHarness h;
  h.open_page("cloud", kCloudHome + "/");
  h.launcher->fail_word("kaipoke-request");
  // A failed request start has its own text.
  EXPECT_EQ(request(h, {{"q", 1}}).error(), "PC補助を起動できません");
}

TEST(KaipokeRequest, TheAnswerIsReadWithinTheRequestsOwnLimit) {
  DesktopHarness h;
  h.open_page("cloud", kCloudHome + "/");
  // The limit minus 2 bytes plus two quotes is exactly kKaipokeAnswerLimit bytes and is accepted.
  auto at_limit = "\"" + std::string(kKaipokeAnswerLimit - 2, 'x') + "\"";
  answer_with(h, at_limit);
  EXPECT_EQ(request(h, {{"q", 1}}).value(), Json(std::string(kKaipokeAnswerLimit - 2, 'x')));
  // The run keeps one byte past the limit, enough to tell an answer over it.
  EXPECT_EQ(h.launcher->specs().back().kept_output_bytes, kKaipokeAnswerLimit + 1);
}

TEST(KaipokeRequest, AFailedBlockingJobHasItsOwnText) {
  DesktopHarness h;
  h.open_page("cloud", kCloudHome + "/");
  h.launcher->on_spawn([](const platform::ProcessSpec&, ChildControl&) {
    throw std::runtime_error("broken invariant");
  });
  // An exception thrown inside the blocking job becomes its own error text instead of escaping.
  EXPECT_EQ(request(h, {{"q", 1}}).error(), "PC補助の処理が終了しました");
}

// Twenty runs that never end hold no worker: with a worker pool of two,
// another request and another command are still answered.
TEST(KaipokeRequest, HungRunsDoNotDelayOtherCommands) {
  // With only two workers, the twenty hung runs can pass only if they wait outside the worker
  // pool.
  DesktopHarness h(false, {.workers = 2, .blocking = 64});
  h.open_page("cloud", kCloudHome + "/");
  std::atomic<int> runs = 0;
  std::atomic<bool> released = false;
  h.launcher->on_spawn([&](const platform::ProcessSpec&, ChildControl& child) {
    // The first twenty spawns get no exit code and stay running; later spawns answer at once.
    if (++runs <= 20 && !released) return;  // never ends until released
    child.stdout_text = released ? "\"released\"" : "\"answered\"";
    child.exit_code = 0;
  });
  std::vector<std::thread> hung;
  for (int i = 0; i < 20; ++i)
    hung.emplace_back([&h] { EXPECT_EQ(request(h, {{"hung", true}}).value(), Json("released")); });
  // Waits until all twenty hung runs have spawned, bounded by kHangBound.
  for (auto deadline = std::chrono::steady_clock::now() + testing::kHangBound;
       h.launcher->children().size() < 20 && std::chrono::steady_clock::now() < deadline;)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(h.launcher->children().size(), 20u);

  auto other_request = std::async(std::launch::async, [&h] { return request(h, {{"q", 1}}); });
  auto other_command = std::async(std::launch::async, [&h] {
    return h.call("desktop_action", {{"name", "guide"}}, "cloud");
  });
  // Waits long only when the hung runs hold the workers: the calls then
  // come only after the release below.
  EXPECT_EQ(other_request.wait_for(testing::kHangBound), std::future_status::ready);
  EXPECT_EQ(other_command.wait_for(testing::kHangBound), std::future_status::ready);

  released = true;
  // Each child still without an exit code is released under its own mutex, and its waiters are
  // woken through changed.
  for (auto& child : h.launcher->children()) {
    std::lock_guard lock(child->mutex);
    if (child->exit_code) continue;
    child->stdout_text = "\"released\"";
    child->exit_code = 0;
    child->changed.notify_all();
  }
  for (auto& thread : hung) thread.join();
  EXPECT_EQ(other_request.get().value(), Json("answered"));
  // The guide action is refused from the cloud page, but a refusal still shows that a worker was
  // free to answer.
  EXPECT_EQ(other_command.get().error(), "この画面からは実行できません");
}

TEST(KaipokeRequest, PayloadWithoutJsonTextIsRefused) {
  DesktopHarness h;
  h.open_page("cloud", kCloudHome + "/");
  // A JSON string holding bytes that are not UTF-8 cannot be dumped as text and is refused; a
  // missing payload key gets the command-argument error.
  EXPECT_EQ(request(h, Json("\xFF\xFE")).error(), "入力を確認してください");
  EXPECT_EQ(h.call("kaipoke_request", Json::object(), "cloud").error(),
            shell::missing_key_error("kaipoke_request", "payload"));
  EXPECT_TRUE(h.launcher->specs().empty());
}

// The stand-in kit run by the stand-in interpreter, as real processes.
class KaipokeKit : public ::testing::Test {
 protected:
  // Swaps in the real POSIX launcher and copies the fixture kit and interpreter into the install
  // folder, so each request runs as a real process.
  void SetUp() override {
    h.services.launcher = std::make_shared<platform::PosixProcessLauncher>();
    const fs::path fixtures = fs::path(PLENOVAR_TEST_SOURCE_DIR) / "tests/fixtures";
    fs::remove_all(h.install.path() / "kit");
    fs::copy(fixtures / "kit", h.install.path() / "kit", fs::copy_options::recursive);
    fs::copy_file(fixtures / "runtime/python.exe", h.install.path() / "runtime/python/python.exe",
                  fs::copy_options::overwrite_existing);
    h.open_page("cloud", kCloudHome + "/");
  }

  DesktopHarness h;
};

TEST_F(KaipokeKit, TheRunEchoesTheRequestWhateverItsExitCode) {
  // With no overrides, the run answers with the request under "received"; the 200,000-byte field
  // makes the input larger than a small pipe buffer.
  Json payload = {{"operation", "read"}, {"text", "日本語"}, {"big", std::string(200'000, 'x')}};
  EXPECT_EQ(request(h, payload).value(), Json({{"received", payload}}));

  // The environment variables set the printed output and exit code; exit code 1 still yields the
  // printed value.
  testing::ScopedEnv output("PLENOVAR_FIXTURE_KAIPOKE_OUTPUT", "\"done\"\n");
  testing::ScopedEnv code("PLENOVAR_FIXTURE_KAIPOKE_EXIT", "1");
  EXPECT_EQ(request(h, {{"q", 1}}).value(), Json("done"));
}

TEST_F(KaipokeKit, OutputThatIsNotOneValueIsRefused) {
  // Empty output, two values and a value with trailing text are all refused.
  for (const char* output : {"", "1 2", "{} trailing"}) {
    testing::ScopedEnv env("PLENOVAR_FIXTURE_KAIPOKE_OUTPUT", output);
    EXPECT_EQ(request(h, {{"q", 1}}).error(), "PC補助の結果を確認できません") << output;
  }
}

// Output far over the limit, or far too deep, from a real run: refused,
// with the run read to its end and only the limit's worth held.
TEST_F(KaipokeKit, HugeOrDeepOutputIsRefusedWithinTheLimit) {
  testing::TempDir outputs;
  auto deep = outputs.write("deep.json", std::string(100'000, '[') + std::string(100'000, ']'));
  auto huge = outputs.path() / "huge.json";
  // The huge file is one quote, then zero bytes out to 64 MiB, which resize_file fills in.
  platform::write_file(huge, "\"").value();
  fs::resize_file(huge, 64u << 20);
  for (const auto& output : {deep, huge}) {
    testing::ScopedEnv env("PLENOVAR_FIXTURE_KAIPOKE_OUTPUT_FILE", output.c_str());
    Result<Json> answer;
    auto growth = testing::peak_memory_growth([&] { answer = request(h, {{"q", 1}}); });
    EXPECT_EQ(answer.error(), "PC補助の結果を確認できません") << output;
    // Peak memory growth stays below 32 MiB, half the file size, so the output is never held
    // whole; a missing measurement counts as zero.
    EXPECT_LT(growth.value_or(0), 32u << 20) << output;
  }
}

TEST_F(KaipokeKit, ARunThatEndsWithoutReadingFailsTheWrite) {
  testing::ScopedEnv env("PLENOVAR_FIXTURE_KAIPOKE_SKIP_INPUT", "1");
  // More than a pipe holds, so the write cannot finish before the run ends.
  EXPECT_EQ(request(h, std::string(kKaipokeRequestLimit - 2, 'a')).error(), "入力を送信できません");
}

}  // namespace
}  // namespace plenovar
