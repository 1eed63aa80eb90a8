/*
 * Tests for the screen-move watcher. It scans a screen-moves folder in the data folder for files
 * named by 32 lowercase hex digits plus .json. It deletes each file it takes and hands a valid
 * request to the cloud page as a script event; when the page cannot take it, it writes false to an
 * id.result file. Watcher pairs a DesktopHarness with a temporary data folder and runs single
 * passes through screen_move_pass. watch_screen_moves loops passes after each
 * services.thread_pause, and start_screen_move_watcher hands that loop to the harness's watchers.
 */
#include "ai/screen_moves.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <thread>

#include "app/folders.h"
#include "app/origin_bound_script.h"
#include "desktop_harness.h"
#include "fifo_probe.h"
#include "hang_bound.h"
#include "memory_probe.h"
#include "main/setup.h"
#include "platform/fs/files.h"

namespace plenovar {
namespace {

using testing::DesktopHarness;
using testing::FakeWebview;
using testing::TempDir;

namespace fs = std::filesystem;

const std::string kCloud = std::string(CLOUD_ORIGIN);
// These are three distinct valid ids, each made of 32 lowercase hex digits.
const std::string kId = "0123456789abcdef0123456789abcdef";
const std::string kId2 = "fedcba9876543210fedcba9876543210";
const std::string kId3 = "00000000000000000000000000000000";

// Builds a request body for id; extra is placed before the closing brace, so it must start with a
// comma.
std::string request(const std::string& id, const std::string& extra = "") {
  return R"({ "type": "plenovar-ai-open-screen", "id": ")" + id + "\"" + extra + " }";
}

// The exact script the watcher must run: a custom event whose detail holds the request as compact
// JSON with sorted keys and the session mcp, wrapped by bound_to_origin for the cloud origin.
std::string event_script(const std::string& data) {
  return bound_to_origin(CLOUD_ORIGIN,
                         "window.dispatchEvent(new CustomEvent('plenovar-native-ai-request',{detail:{\"data\":" +
                             data + ",\"session\":\"mcp\"}}))");
}

struct Watcher {
  Watcher() {
    auto folder = data.path();
    // data_dir answers with the temporary folder, so the watcher looks in its screen-moves
    // subfolder.
    h.services.data_dir = [folder]() -> Result<fs::path> { return folder; };
  }

  // By default the cloud window shows a page on the cloud origin, which is the only origin that
  // accepts delivery.
  std::shared_ptr<FakeWebview> cloud(const std::string& url = kCloud + "/ui/#/month") {
    return h.open_page("cloud", url);
  }
  fs::path put(const std::string& name, const std::string& content) {
    return data.write("screen-moves/" + name, content);
  }
  bool exists(const std::string& name) const { return fs::exists(folder() / name); }
  // Reads id.result, or gives nullopt when that file does not exist.
  std::optional<std::string> answer(const std::string& id) const {
    auto bytes = platform::read_file(folder() / (id + ".result"));
    return bytes ? std::optional(*bytes) : std::nullopt;
  }
  fs::path folder() const { return data.path() / "screen-moves"; }
  void pass() { screen_move_pass(h.app, h.services, folder()); }

  DesktopHarness h;
  TempDir data;
};

TEST(ScreenMoves, FileNamesThatAreNotRequestsAreLeftAlone) {
  // Each name misses the pattern in one way: an uppercase suffix or uppercase digits, a .tmp
  // suffix, 31 or 33 digits, no suffix, a .result suffix, or bytes that are not text. All of them
  // stay in the folder and no script runs.
  const std::string upper = "0123456789ABCDEF0123456789abcdef";
  const char* names[] = {"0123456789abcdef0123456789abcdef.JSON",
                         "0123456789abcdef0123456789abcdef.json.tmp",
                         "0123456789ABCDEF0123456789abcdef.json",
                         "0123456789abcdef0123456789abcde.json",
                         "0123456789abcdef0123456789abcdef0.json",
                         "0123456789abcdef0123456789abcdef",
                         "0123456789abcdef0123456789abcdef.result",
                         "\xff\xfe.json"};
  Watcher w;
  auto cloud = w.cloud();
  for (const char* name : names) w.put(name, request(upper));
  w.pass();
  for (const char* name : names) EXPECT_TRUE(w.exists(name)) << name;
  EXPECT_TRUE(cloud->scripts().empty());
}

TEST(ScreenMoves, ContentRules) {
  // padded(n) fills the request with spaces to exactly n bytes, so 512 bytes is delivered and 513
  // is not; trailing whitespace is allowed.
  auto padded = [](std::size_t bytes) {
    std::string text = request(kId);
    return text + std::string(bytes - text.size(), ' ');
  };
  struct Case {
    std::string content;
    bool delivered;
  };
  // Delivery needs a single JSON object with no BOM, a type that is exactly the open-screen
  // string, and an id that matches the file name. Extra keys such as view and arg pass through.
  const Case cases[] = {
      {padded(512), true},
      {padded(513), false},
      {"\r\n\t" + request(kId, R"(, "view": "day", "arg": "2025-01-02")") + "\n", true},
      {request(kId2), false},
      {R"({"type":"plenovar-ai-open-setting","id":")" + kId + "\"}", false},
      {R"({"type":["plenovar-ai-open-screen"],"id":")" + kId + "\"}", false},
      {R"({"type":"plenovar-ai-open-screen"})", false},
      {"", false},
      {"not json", false},
      {request(kId) + request(kId), false},
      {"\xEF\xBB\xBF" + request(kId), false},
  };
  for (const auto& c : cases) {
    Watcher w;
    auto cloud = w.cloud();
    w.put(kId + ".json", c.content);
    w.pass();
    // Whatever its content, the file is removed and no result is written, so bad content is
    // dropped without an answer.
    EXPECT_FALSE(w.exists(kId + ".json")) << c.content;
    EXPECT_EQ(cloud->scripts().size(), c.delivered ? 1u : 0u) << c.content;
    EXPECT_EQ(w.answer(kId), std::nullopt) << c.content;
  }
}

TEST(ScreenMoves, DeliversEveryRequestOfThePassAndBringsTheCloudForward) {
  Watcher w;
  auto cloud = w.cloud();
  w.put(kId + ".json", request(kId, R"(, "view": "day", "arg": "2025-01-02", "panel": "日")"));
  w.put(kId2 + ".json", request(kId2));
  w.put(kId3 + ".json", request(kId3));
  w.pass();

  auto scripts = cloud->scripts();
  // Folder order is not fixed, so the scripts are sorted first. The kId request sorts first
  // because "arg" precedes "id", and kId3 comes before kId2 by its digits.
  std::sort(scripts.begin(), scripts.end());
  EXPECT_EQ(scripts, (std::vector<std::string>{
                         event_script(R"({"arg":"2025-01-02","id":")" + kId +
                                      R"(","panel":"日","type":"plenovar-ai-open-screen","view":"day"})"),
                         event_script(R"({"id":")" + kId3 + R"(","type":"plenovar-ai-open-screen"})"),
                         event_script(R"({"id":")" + kId2 + R"(","type":"plenovar-ai-open-screen"})"),
                     }));
  // Each delivery unminimizes and focuses the cloud window, so three requests give three pairs.
  EXPECT_EQ(w.h.app.fake_window("cloud")->operations(),
            (std::vector<std::string>{"unminimize", "focus", "unminimize", "focus", "unminimize",
                                      "focus"}));
  // The page answers delivered requests itself.
  for (const auto& id : {kId, kId2, kId3}) EXPECT_EQ(w.answer(id), std::nullopt);
  // Delivered files are deleted and no result is written, which leaves the folder empty.
  EXPECT_TRUE(fs::is_empty(w.folder()));

  // A window whose focus fails still had the request.
  Watcher unfocused;
  auto view = unfocused.cloud();
  // A failing focus stops neither the delivery nor the answer: the script still runs and no false
  // is written.
  unfocused.h.app.fake_window("cloud")->fail_operations("minimized");
  unfocused.put(kId + ".json", request(kId));
  unfocused.pass();
  EXPECT_EQ(view->scripts().size(), 1u);
  EXPECT_EQ(unfocused.answer(kId), std::nullopt);
}

TEST(ScreenMoves, UndeliverableRequestsGetFalseAtOnce) {
  enum class Cloud { Missing, OtherOrigin, UnreadableUrl, EvalFails };
  // A missing window, a page on another origin, an unreadable URL and a failing eval each make
  // every request in the pass get false at once.
  for (auto state : {Cloud::Missing, Cloud::OtherOrigin, Cloud::UnreadableUrl, Cloud::EvalFails}) {
    Watcher w;
    std::shared_ptr<FakeWebview> cloud;
    // Port 8766 is not the cloud origin, so this page is refused.
    if (state == Cloud::OtherOrigin) cloud = w.cloud("http://127.0.0.1:8766/bridge");
    if (state == Cloud::UnreadableUrl) w.cloud()->fail_url("gone");
    if (state == Cloud::EvalFails) w.cloud()->fail_operations("no page");
    w.put(kId + ".result", "true");  // from an earlier request with that id
    w.put(kId + ".json", request(kId));
    w.put(kId2 + ".json", request(kId2));
    w.pass();
    // The false overwrites the true left from the earlier request with the same id.
    EXPECT_EQ(w.answer(kId), "false") << static_cast<int>(state);
    EXPECT_EQ(w.answer(kId2), "false") << static_cast<int>(state);
    EXPECT_FALSE(w.exists(kId + ".json"));
    if (cloud) {
      EXPECT_TRUE(cloud->scripts().empty());
    }
    if (state != Cloud::Missing) {
      // A window that exists but cannot take the request is neither unminimized nor focused.
      EXPECT_TRUE(w.h.app.fake_window("cloud")->operations().empty());
    }
  }
}

TEST(ScreenMoves, OnlyRegularFilesAreReadAndOnlyFilesDeleted) {
  // Named like requests, but a FIFO (whose open would wait for a writer for
  // good), a link to a valid request elsewhere, and a folder.
  Watcher w;
  auto cloud = w.cloud();
  w.put(kId3 + ".json", request(kId3));
  testing::make_fifo(w.folder() / (kId + ".json"));
  auto target = w.data.write("elsewhere.json", request(kId2));
  fs::create_symlink(target, w.folder() / (kId2 + ".json"));
  const std::string folder_name = "ffffffffffffffffffffffffffffffff.json";
  fs::create_directory(w.folder() / folder_name);

  // The pass has to return without opening the FIFO, so each file's type is checked before it is
  // opened.
  EXPECT_TRUE(testing::returns_without_opening_fifo(w.folder() / (kId + ".json"), [&] { w.pass(); }));
  // The FIFO and the link are taken as unreadable requests: gone, unanswered.
  EXPECT_EQ(cloud->scripts(), std::vector<std::string>{event_script(
                                  R"({"id":")" + kId3 + R"(","type":"plenovar-ai-open-screen"})")});
  for (const auto& id : {kId, kId2}) {
    // symlink_status looks at the link itself, so not_found shows that the link was removed, not
    // its target.
    EXPECT_EQ(fs::symlink_status(w.folder() / (id + ".json")).type(), fs::file_type::not_found) << id;
    EXPECT_EQ(w.answer(id), std::nullopt) << id;
  }
  // Removing the link leaves its target and the target's content untouched.
  EXPECT_EQ(platform::read_file(target).value(), request(kId2));
  EXPECT_TRUE(fs::is_directory(w.folder() / folder_name));

  // The watcher keeps passing: the folder is still there, and the next
  // request is taken.
  w.put(kId + ".json", request(kId));
  w.pass();
  EXPECT_EQ(cloud->scripts().size(), 2u);
  EXPECT_TRUE(fs::is_directory(w.folder() / folder_name));
}

// Two copies of the program watching one folder (the same user started it
// twice): each request is handed on by one of them only.
TEST(ScreenMoves, TwoWatchersOfOneFolderHandEachRequestOnOnce) {
  Watcher first;
  Watcher second;
  auto folder = first.data.path();
  // The second watcher is pointed at the first one's data folder, so both scan the same
  // screen-moves folder.
  second.h.services.data_dir = [folder]() -> Result<fs::path> { return folder; };
  auto first_cloud = first.cloud();
  auto second_cloud = second.cloud();
  constexpr int kRequests = 200;
  std::vector<std::string> ids;
  for (int i = 0; i < kRequests; ++i) {
    char id[33];
    // %032x pads i to 32 lowercase hex digits; for example, 255 becomes 30 zeros followed by ff.
    std::snprintf(id, sizeof id, "%032x", i);
    ids.emplace_back(id);
    first.put(ids.back() + ".json", request(ids.back()));
  }
  // Both passes run at once. Every id must reach exactly one page, and the folder must be empty
  // afterwards.
  std::thread other([&] { screen_move_pass(second.h.app, second.h.services, first.folder()); });
  first.pass();
  other.join();

  std::map<std::string, int> handed_on;
  for (const auto& cloud : {first_cloud, second_cloud})
    for (const auto& script : cloud->scripts())
      for (const auto& id : ids)
        if (script.find(id) != std::string::npos) ++handed_on[id];
  for (const auto& id : ids) EXPECT_EQ(handed_on[id], 1) << id;
  EXPECT_TRUE(fs::is_empty(first.folder()));
}

// The size decides before a byte is read: a huge request is taken and
// dropped without its body ever being held.
TEST(ScreenMoves, AnOversizedRequestIsDroppedUnread) {
  Watcher w;
  auto cloud = w.cloud();
  auto huge = w.put(kId + ".json", request(kId));
  // The file becomes 64 MiB, with a valid request at its start followed by zero bytes.
  fs::resize_file(huge, 64u << 20);
  w.put(kId2 + ".json", request(kId2));
  auto growth = testing::peak_memory_growth([&] { w.pass(); });
  // The peak memory growth must stay under 16 MiB, far below the file size; a missing measurement
  // counts as 0.
  EXPECT_LT(growth.value_or(0), 16u << 20);
  EXPECT_EQ(cloud->scripts(), std::vector<std::string>{event_script(
                                  R"({"id":")" + kId2 + R"(","type":"plenovar-ai-open-screen"})")});
  EXPECT_FALSE(w.exists(kId + ".json"));
  EXPECT_EQ(w.answer(kId), std::nullopt);
}

TEST(ScreenMoves, NoRequestFolderIsAQuietPassAndNoDataFolderEndsTheWatcher) {
  Watcher w;
  auto cloud = w.cloud();
  // A pass with no screen-moves folder does nothing and does not create the folder.
  w.pass();
  EXPECT_FALSE(fs::exists(w.folder()));  // never created here

  // The environment does not change while the program runs: without a data
  // folder at the start there is nothing to watch, and the thread ends.
  w.h.services.data_dir = []() -> Result<fs::path> { return fail("no LOCALAPPDATA"); };
  int pauses = 0;
  // This pause would allow the loop to go on, so a count that stays at 0 shows the watcher
  // returned before its first pause.
  w.h.services.thread_pause = [&](std::chrono::milliseconds) { return ++pauses > 0; };
  watch_screen_moves(w.h.app, w.h.services);
  EXPECT_EQ(pauses, 0);
  EXPECT_TRUE(cloud->scripts().empty());
}

TEST(ScreenMoves, EachPassFollowsAPauseOfHalfASecondUntilTheProgramEnds) {
  Watcher w;
  auto cloud = w.cloud();
  w.put(kId + ".json", request(kId));
  std::vector<std::chrono::milliseconds> pauses;
  std::vector<bool> request_present;
  // The third pause is where the program has ended: no pass follows it,
  // so a request that arrives then stays where it is.
  w.h.services.thread_pause = [&](std::chrono::milliseconds pause) {
    pauses.push_back(pause);
    request_present.push_back(w.exists(kId + ".json"));
    // The first two pauses allow another pass; the third writes a fresh request and returns false,
    // which ends the loop.
    if (pauses.size() < 3) return true;
    w.put(kId + ".json", request(kId));
    return false;
  };
  watch_screen_moves(w.h.app, w.h.services);
  EXPECT_EQ(pauses, std::vector<std::chrono::milliseconds>(3, std::chrono::milliseconds(500)));
  // The first pass comes after the first pause.
  EXPECT_EQ(request_present, (std::vector<bool>{true, false, false}));
  EXPECT_EQ(cloud->scripts().size(), 1u);
  EXPECT_TRUE(w.exists(kId + ".json"));
}

TEST(ScreenMoves, TheWatcherThreadTakesRequestsUntilItFails) {
  Watcher w;
  auto cloud = w.cloud();
  // stop is atomic because the test thread sets it while the watcher thread reads it.
  std::atomic<bool> stop = false;
  w.h.services.thread_pause = [&](std::chrono::milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (stop) throw std::runtime_error("stop");
    return true;
  };
  // The harness records the loop instead of running it, so the test starts it on its own thread.
  ASSERT_TRUE(start_screen_move_watcher(w.h.app, w.h.services));
  ASSERT_EQ(w.h.watchers.size(), 1u);
  std::thread thread(w.h.watchers.front());

  w.put(kId + ".json", request(kId));
  auto deadline = std::chrono::steady_clock::now() + testing::kHangBound;
  // Polls until a script appears or kHangBound has passed, so a broken watcher fails the test
  // instead of hanging it.
  while (cloud->scripts().empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(cloud->scripts().size(), 1u);
  // A failure inside ends the thread quietly.
  stop = true;
  // If the exception did not end the loop, this join would never return.
  thread.join();
}

TEST(SetupApp, StartsTheScreenMoveWatcherFirst) {
  DesktopHarness h;
  h.services.install_dir = []() -> Result<fs::path> { return fail("配布フォルダーを確認できません"); };
  // setup_app starts both watchers before it checks the install folder, so they exist even though
  // setup then fails with that folder's error.
  EXPECT_EQ(setup_app(h.app, h.services, {}), Status(fail("配布フォルダーを確認できません")));
  EXPECT_EQ(h.watchers.size(), 2u);  // screen moves, then approvals

  DesktopHarness no_thread;
  no_thread.services.start_watcher = [](std::function<void()>) -> Status {
    return fail("cannot start a thread");
  };
  // When a thread cannot start, setup_app returns that error before creating any window.
  EXPECT_EQ(setup_app(no_thread.app, no_thread.services, {}), Status(fail("cannot start a thread")));
  EXPECT_TRUE(no_thread.app.created_windows().empty());
}

}  // namespace
}  // namespace plenovar
