// Approval requests: the id rule, the watcher's pass over the folder (ages,
// deletions, the window), and approval_command's list and decide against a
// temporary data folder.
#include "approvals/approvals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "app/request_id.h"
#include "approvals/approval_request.h"
#include "desktop_harness.h"
#include "fifo_probe.h"
#include "main/setup.h"
#include "platform/fs/files.h"
#include "shell/command_args.h"

namespace plenovar {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::DesktopHarness;
using testing::ScopedEnv;
using testing::TempDir;
using Json = nlohmann::json;
using Clock = std::chrono::system_clock;

// Well-formed request ids: 32 lower-case hex digits.
const std::string kId1 = "0123456789abcdef0123456789abcdef";
const std::string kId2 = "ffffffffffffffffffffffffffffffff";

// Converts a system-clock time to the file clock so that ages can be set relative to the fixture's
// now.
void set_modified(const fs::path& path, Clock::time_point when) {
  fs::last_write_time(path, fs::file_time_type::clock::from_sys(when));
}

TEST(RequestId, ExactlyThirtyTwoLowerCaseHexDigits) {
  EXPECT_TRUE(is_request_id(kId1));
  EXPECT_TRUE(is_request_id(kId2));
  // Wrong length either way, upper case, a non-hex letter, a leading space and a short word are
  // all refused.
  for (std::string text : {std::string(""), kId1.substr(1), kId1 + "0", std::string("0123456789ABCDEF0123456789abcdef"),
                           std::string("0123456789abcdeg0123456789abcdef"), std::string(" 123456789abcdef0123456789abcdef"),
                           std::string("mcp")})
    EXPECT_FALSE(is_request_id(text)) << text;
}

TEST(ApprovalWindow, SpecOfTheWindow) {
  auto spec = approval_window_spec();
  EXPECT_EQ(spec.label, "approval");
  EXPECT_EQ(spec.webview.label, "approval");
  EXPECT_EQ(spec.title, "Plenovar — 外部AIからの操作の確認");
  EXPECT_EQ(spec.inner_size.width, 560.0);
  EXPECT_EQ(spec.inner_size.height, 520.0);
  EXPECT_TRUE(spec.always_on_top);
  EXPECT_TRUE(spec.resizable);
  EXPECT_TRUE(spec.visible);
  EXPECT_TRUE(spec.focused);
  EXPECT_FALSE(spec.maximized);
  EXPECT_FALSE(spec.min_inner_size);
  // The window loads the app's approval page, and its navigation guard lets it stay only there,
  // refusing outside sites and the local office server.
  EXPECT_EQ(spec.webview.address.url(), "plenovar://localhost/approval.html");
  ASSERT_TRUE(spec.webview.navigation_guard);
  EXPECT_TRUE(spec.webview.navigation_guard("plenovar://localhost/approval.html"));
  EXPECT_FALSE(spec.webview.navigation_guard("https://example.org/"));
  EXPECT_FALSE(spec.webview.navigation_guard("http://127.0.0.1:8768/"));
}

// Fixture with a fake desktop app and a temporary data folder; now is fixed once, so each entry's
// age is exact when a pass runs.
class ApprovalWatch : public ::testing::Test {
 protected:
  fs::path approvals() const { return data.path() / "approvals"; }
  // Creates a file holding "{}", or a folder, under approvals and backdates its modification time
  // by age.
  fs::path entry(const std::string& name, Clock::duration age, bool folder = false) const {
    auto path = approvals() / name;
    if (folder) fs::create_directories(path);
    else data.write("approvals/" + name, "{}");
    set_modified(path, now - age);
    return path;
  }

  DesktopHarness h;
  TempDir data;
  Clock::time_point now = Clock::now();
};

TEST_F(ApprovalWatch, OldEntriesGoAndAFreshRequestOpensTheWindow) {
  fs::create_directories(approvals());
  struct Case {
    std::string name;
    Clock::duration age;
    bool folder;
    bool stays;
  };
  // Entries older than 300 whole seconds are deleted whatever their name, and the fraction of a
  // second is dropped: 300s 999ms stays and 301s goes. A time in the future counts as young.
  const Case cases[] = {
      {kId1 + ".json", 300s + 999ms, false, true},  // 300 whole seconds
      {kId2 + ".json", 301s, false, false},
      {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.result", 400s, false, false},
      {"bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb.result", 10s, false, true},
      {"future.json", -3600s, false, true},
      {"cccccccccccccccccccccccccccccccc.json", 1000s, true, true},  // a folder is never deleted
      {"notes.txt", 302s, false, false},
  };
  for (const auto& c : cases) entry(c.name, c.age, c.folder);
  // kId1's request is still fresh, so the same pass also opens the approval window.
  approval_watch_pass(h.app, approvals(), now);
  for (const auto& c : cases) EXPECT_EQ(fs::exists(approvals() / c.name), c.stays) << c.name;
  EXPECT_EQ(h.app.created_windows(), std::vector<std::string>{"approval"});
  EXPECT_EQ(h.app.fake_window("approval")->spec().title, kApprovalWindowTitle);

  // Open already: not built again.
  approval_watch_pass(h.app, approvals(), now);
  EXPECT_EQ(h.app.created_windows().size(), 1u);
}

TEST_F(ApprovalWatch, WhatCountsAsAWaitingRequest) {
  struct Case {
    std::string name;
    bool folder;
    bool opens;
  };
  // Only a regular file whose extension is exactly ".json" counts; a file named ".json" alone has
  // that as its stem and no extension.
  const Case cases[] = {
      {"not-an-id.json", false, true},  // the stem is not looked at here
      {"x.json", true, false},          // but a folder is nobody's request
      {kId1 + ".JSON", false, false},
      {kId1 + ".json.tmp", false, false},
      {".json", false, false},
      {kId1 + ".result", false, false},
  };
  for (const auto& c : cases) {
    // A fresh harness and folder for each case, so a window opened by one case cannot hide
    // another's result.
    DesktopHarness fresh;
    TempDir folder;
    if (c.folder) fs::create_directories(folder.path() / "approvals" / c.name);
    else folder.write("approvals/" + c.name, "{}");
    approval_watch_pass(fresh.app, approvals_folder(folder.path()), Clock::now());
    EXPECT_EQ(static_cast<bool>(fresh.app.get_window("approval")), c.opens) << c.name;
  }
}

TEST_F(ApprovalWatch, MissingFolderAndFailedBuildsAreSkipped) {
  approval_watch_pass(h.app, approvals(), now);
  EXPECT_TRUE(h.app.created_windows().empty());

  // A request one second old, fresh enough to open the window.
  entry(kId1 + ".json", 1s);
  // With window building failing, the pass leaves the window absent and keeps the request for a
  // later pass.
  h.app.fail_create_window("no window");
  approval_watch_pass(h.app, approvals(), now);
  EXPECT_FALSE(h.app.get_window("approval"));
  EXPECT_TRUE(fs::exists(approvals() / (kId1 + ".json")));
}

TEST_F(ApprovalWatch, TheThreadPassesAtItsIntervalInTheFolderItWasGivenUntilTheProgramEnds) {
  // folder_asks counts lookups of the data folder, passes counts pauses, and stop ends the loop
  // when pause next returns.
  std::atomic<int> folder_asks{0};
  std::atomic<int> passes{0};
  std::atomic<bool> stop{false};
  ApprovalWatchSettings settings;
  settings.interval = 5ms;
  settings.data_folder = [&]() -> std::optional<fs::path> {
    ++folder_asks;
    // The approvals folder under this path does not exist yet, so the first passes find nothing to
    // do.
    return data.path();
  };
  // The watcher hands its interval to pause each round and stops once pause returns false.
  settings.pause = [&](std::chrono::milliseconds pause) {
    EXPECT_EQ(pause, 5ms);
    std::this_thread::sleep_for(pause);
    ++passes;
    return !stop.load();
  };
  std::thread watcher([&] { watch_approvals(h.app, settings); });
  // Waits, capped at about ten seconds, for three empty passes before any request exists.
  for (int i = 0; i < 2000 && passes < 3; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_FALSE(h.app.get_window("approval"));
  data.write("approvals/" + kId1 + ".json", "{}");
  // Then waits for the watcher to notice the new file and open the window.
  for (int i = 0; i < 2000 && !h.app.get_window("approval"); ++i) std::this_thread::sleep_for(5ms);
  stop = true;
  watcher.join();
  EXPECT_TRUE(h.app.get_window("approval"));
  // Asked once: an idle pass does nothing but list the folder.
  EXPECT_EQ(folder_asks, 1);

  // Without a data folder at the start there is nothing to watch.
  int rounds = 0;
  settings.data_folder = [] { return std::optional<fs::path>(); };
  // With no data folder the loop is never entered, so pause is never called and rounds stays 0.
  settings.pause = [&](std::chrono::milliseconds) { return ++rounds < 3; };
  watch_approvals(h.app, settings);
  EXPECT_EQ(rounds, 0);
}

TEST(ApprovalWatchDefaults, PollEveryPointSevenSecondsInTheDataFolder) {
  ApprovalWatchSettings settings;
  EXPECT_EQ(settings.interval, 700ms);
  TempDir local;
  {
    ScopedEnv env("LOCALAPPDATA", local.path().c_str());
    // The default data folder is PlenovarCloud under LOCALAPPDATA.
    EXPECT_EQ(settings.data_folder(), local.path() / "PlenovarCloud");
  }
  testing::ScopedNoDataFolder none;
  EXPECT_EQ(settings.data_folder(), std::nullopt);
}

TEST(ApprovalWatchStart, SetupStartsTheWatcherBeforeAnyWindow) {
  DesktopHarness h;
  std::atomic<int> pauses = 0;
  h.services.thread_pause = [&](std::chrono::milliseconds pause) {
    EXPECT_EQ(pause, 700ms);
    ++pauses;
    return false;
  };
  // setup_app starts its watchers through the harness, which keeps them rather than running them.
  ASSERT_TRUE(setup_app(h.app, h.services, {}));
  EXPECT_EQ(h.watchers.size(), 2u);  // screen moves, then approvals
  // It pauses as the program's threads do, so the program's end ends it.
  TempDir local;
  // LOCALAPPDATA must point somewhere so the approvals loop finds a data folder and reaches its
  // first pause; pause returning false then ends it after one round.
  ScopedEnv env("LOCALAPPDATA", local.path().c_str());
  h.watchers.back()();
  EXPECT_EQ(pauses.load(), 1);

  DesktopHarness broken;
  // A watcher that cannot start fails setup with that status before any window opens or anything
  // is launched.
  broken.services.start_watcher = [](std::function<void()>) -> Status { return fail("no thread"); };
  EXPECT_EQ(setup_app(broken.app, broken.services, {}), Status(fail("no thread")));
  EXPECT_TRUE(broken.app.created_windows().empty());
  EXPECT_TRUE(broken.launcher->specs().empty());
}

// approval_command as the "approval" window calls it, with LOCALAPPDATA
// pointing at a temporary folder.
class ApprovalCommand : public ::testing::Test {
 protected:
  // Members are built in declaration order, so local exists before env points LOCALAPPDATA at it,
  // and both exist before the harness.
  ApprovalCommand() : env("LOCALAPPDATA", local.path().c_str()) { open_window(); }

  void open_window() {
    // Reopens only when absent, since a decision that empties the list closes the window.
    if (!h.app.get_window("approval")) h.open_page("approval", "plenovar://localhost/approval.html");
  }
  // The approvals folder inside the default data folder under LOCALAPPDATA.
  fs::path folder() const { return local.path() / "PlenovarCloud/approvals"; }
  void write_request(const std::string& name, std::string_view bytes) const {
    local.write("PlenovarCloud/approvals/" + name, bytes);
  }
  // The page's call, once the watcher has passed over the folder as it is.
  Result<Json> call(Json args, const std::string& label = "approval") {
    // The command lists only what the watcher has read, so each call runs a pass first.
    watcher_pass();
    return h.call("approval_command", std::move(args), label);
  }
  void watcher_pass() { approval_watch_pass(h.app, folder(), Clock::now()); }
  // Calls without a watcher pass, to see what the command answers from what was read before.
  Result<Json> list() { return h.call("approval_command", {{"action", "list"}}, "approval"); }
  bool window_closed() const { return !h.app.get_window("approval"); }

  TempDir local;
  ScopedEnv env;
  DesktopHarness h;
};

TEST_F(ApprovalCommand, ListsRequestFilesAsCardsInListingOrder) {
  write_request(kId1 + ".json", R"({"summary":"送信","detail":{"to":"x"},"other":1})");
  write_request(kId2 + ".json", "not json");
  write_request("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.json", "[1]");
  write_request("bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb.json", "\xEF\xBB\xBF{\"summary\":\"x\"}");
  write_request("cccccccccccccccccccccccccccccccc.json", "{\"summary\":\"\xFF\"}");
  write_request("dddddddddddddddddddddddddddddddd.json", "{\"detail\":\"only\"}");
  fs::create_directories(folder() / "eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee.json");
  // An upper-case id or extension, another extension, a short stem and a trailing .bak each keep a
  // file out of the list.
  for (const char* name : {"0123456789ABCDEF0123456789ABCDEF.json", "0123456789abcdef0123456789abcdef.JSON",
                           "0123456789abcdef0123456789abcdef.result", "short.json", "ffffffffffffffffffffffffffffffff.json.bak"})
    write_request(name, "{\"summary\":\"hidden\"}");

  auto answer = call({{"action", "list"}});
  ASSERT_TRUE(answer) << answer.error();
  std::map<std::string, Json> cards;
  std::vector<std::string> order;
  for (const auto& card : (*answer)["cards"]) {
    cards[card["id"]] = card;
    order.push_back(card["id"]);
    // Each card has exactly id, summary and detail; other members of the request are dropped.
    EXPECT_EQ(card.size(), 3u);
  }
  std::vector<std::string> listed;
  // Cards come in the order the folder lists its request files.
  for (const auto& entry : fs::directory_iterator(folder())) {
    auto stem = entry.path().stem().string();
    if (cards.contains(stem) && entry.path().extension() == ".json") listed.push_back(stem);
  }
  EXPECT_EQ(order, listed);
  const Json null = nullptr;
  // The folder so named is nobody's request.
  EXPECT_EQ(cards.size(), 6u);
  EXPECT_EQ(cards[kId1], Json({{"id", kId1}, {"summary", "送信"}, {"detail", {{"to", "x"}}}}));
  for (const auto& id : {kId2, std::string(32, 'a'), std::string(32, 'b'), std::string(32, 'c')})
    EXPECT_EQ(cards[id], Json({{"id", id}, {"summary", null}, {"detail", null}})) << id;
  EXPECT_EQ(cards[std::string(32, 'd')], Json({{"id", std::string(32, 'd')}, {"summary", null}, {"detail", "only"}}));
  EXPECT_FALSE(window_closed());
}

TEST_F(ApprovalCommand, AnEmptyListClosesTheWindow) {
  fs::create_directories(folder());
  write_request("short.json", "{}");
  // short.json can open the window but is no request, so the list is empty and the window closes.
  EXPECT_EQ(call({{"action", "list"}}).value(), Json({{"cards", Json::array()}}));
  EXPECT_TRUE(window_closed());
}

TEST_F(ApprovalCommand, CallerFolderAndActionChecks) {
  h.open_page("home", "plenovar://localhost/index.html");
  // The caller's window is checked first and then the folder, which does not exist yet here.
  EXPECT_EQ(call({{"action", "list"}}, "home").error(), "確認画面から実行してください");
  EXPECT_EQ(call({{"action", "list"}}).error(), "確認を読めません");
  fs::create_directories(folder());
  // Action names are matched case-sensitively.
  EXPECT_EQ(call({{"action", "List"}}).error(), "未対応の操作です");
  {
    testing::ScopedNoDataFolder none;
    EXPECT_EQ(call({{"action", "list"}}).error(), "Windows環境を確認できません");
  }
  // Argument type errors use the shell's standard messages, naming the command and the member.
  EXPECT_EQ(call({{"action", "decide"}, {"approve", "yes"}}).error(),
            shell::invalid_argument_error("approval_command", "approve",
                                          "type must be a boolean, but is string"));
  EXPECT_EQ(call({{"action", "decide"}, {"id", 5}}).error(),
            shell::invalid_argument_error("approval_command", "id", "type must be a string, but is number"));
  EXPECT_EQ(call({{"id", kId1}}).error(), shell::missing_key_error("approval_command", "action"));
  // Absent and null optional members are the same.
  EXPECT_TRUE(call({{"action", "list"}, {"id", nullptr}, {"approve", nullptr}}));
}

TEST_F(ApprovalCommand, DecideWritesTheAnswerRemovesTheRequestAndLists) {
  struct Case {
    Json approve;  // null: absent
    std::string answer;
  };
  // An absent approve writes "false", the same as false.
  const Case cases[] = {{true, "true"}, {false, "false"}, {nullptr, "false"}};
  for (const auto& c : cases) {
    open_window();
    // Both requests are written again each round, since the previous round removed them.
    write_request(kId1 + ".json", R"({"summary":"a"})");
    write_request(kId2 + ".json", R"({"summary":"b"})");
    Json args = {{"action", "decide"}, {"id", kId1}};
    if (!c.approve.is_null()) args["approve"] = c.approve;
    auto answer = call(args);
    ASSERT_TRUE(answer) << answer.error();
    // The answer is the list without the decided request.
    EXPECT_EQ(*answer, Json({{"cards", {{{"id", kId2}, {"summary", "b"}, {"detail", nullptr}}}}}));
    EXPECT_EQ(platform::read_file(folder() / (kId1 + ".result")).value(), c.answer);
    EXPECT_FALSE(fs::exists(folder() / (kId1 + ".json")));
    EXPECT_FALSE(window_closed());

    // The last decision empties the list, which closes the window.
    EXPECT_EQ(call({{"action", "decide"}, {"id", kId2}, {"approve", true}}).value(),
              Json({{"cards", Json::array()}}));
    // The second decision's answer is written as well.
    EXPECT_EQ(platform::read_file(folder() / (kId2 + ".result")).value(), "true");
    EXPECT_TRUE(window_closed());
  }
}

TEST_F(ApprovalCommand, DecideRefusesBadIdsAndGoneRequests) {
  write_request(kId1 + ".json", "{}");
  // Missing, empty, upper-case, with an extension, or a path: "../" plus 29 digits is 32
  // characters long but holds '.' and '/', so it fails the id rule.
  for (Json id : {Json(nullptr), Json(""), Json("0123456789ABCDEF0123456789ABCDEF"), Json(kId1 + ".json"),
                  Json("../" + kId1.substr(3))}) {
    Json args = {{"action", "decide"}, {"approve", true}};
    if (!id.is_null()) args["id"] = id;
    EXPECT_EQ(call(args).error(), "確認を選択してください") << id.dump();
  }
  // A well-formed id with no request file is expired and gets no result file.
  EXPECT_EQ(call({{"action", "decide"}, {"id", kId2}, {"approve", true}}).error(), "確認が期限切れです");
  EXPECT_FALSE(fs::exists(folder() / (kId2 + ".result")));

  // An answer that cannot be written leaves the request in place.
  fs::create_directories(folder() / (kId1 + ".result"));
  EXPECT_EQ(call({{"action", "decide"}, {"id", kId1}, {"approve", true}}).error(), "結果を書き込めません");
  EXPECT_TRUE(fs::is_regular_file(folder() / (kId1 + ".json")));
}

// Only a regular file is a request. A FIFO, a link (one that leads nowhere
// among them) or a folder so named is never read, never listed and never
// answered: listed first, it would take every press of the page's buttons.
TEST_F(ApprovalCommand, AFifoLinkOrFolderSoNamedIsNoRequest) {
  fs::create_directories(folder());
  const std::string fifo = std::string(32, 'a');
  const std::string dangling = std::string(32, 'b');
  const std::string link = std::string(32, 'c');
  const std::string request_folder = std::string(32, 'd');
  testing::make_fifo(folder() / (fifo + ".json"));
  fs::create_symlink(local.path() / "gone.json", folder() / (dangling + ".json"));
  // local.write returns the written path, so this link leads to a real request outside the folder.
  fs::create_symlink(local.write("elsewhere.json", R"({"summary":"outside"})"), folder() / (link + ".json"));
  fs::create_directories(folder() / (request_folder + ".json"));
  write_request(kId1 + ".json", R"({"summary":"本物"})");

  Result<Json> answer;
  // Listing must return without opening the FIFO, since opening one for reading waits for a
  // writer.
  EXPECT_TRUE(testing::returns_without_opening_fifo(folder() / (fifo + ".json"),
                                                    [&] { answer = call({{"action", "list"}}); }));
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, Json({{"cards", {{{"id", kId1}, {"summary", "本物"}, {"detail", nullptr}}}}}));

  for (const auto& id : {fifo, dangling, link, request_folder}) {
    EXPECT_EQ(call({{"action", "decide"}, {"id", id}, {"approve", true}}).error(), "確認が期限切れです") << id;
    // symlink_status is used so that even a dangling link at the result path would count as
    // written.
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder() / (id + ".result")))) << id;
  }
  // The folder so named is left as it was.
  EXPECT_TRUE(fs::is_directory(folder() / (request_folder + ".json")));
  // The real request is still answered normally after the others were refused.
  EXPECT_EQ(call({{"action", "decide"}, {"id", kId1}, {"approve", true}}).value(), Json({{"cards", Json::array()}}));
  EXPECT_EQ(platform::read_file(folder() / (kId1 + ".result")).value(), "true");
}

// The UI thread reads no request: the watcher reads each one once, off that
// thread, and again only when its size or modification time changes.
TEST_F(ApprovalCommand, ARequestIsReadByTheWatcherAndOnlyWhenItChanged) {
  fs::create_directories(folder());
  auto request = local.write("PlenovarCloud/approvals/" + kId1 + ".json", R"({"summary":"one"})");
  // Not yet read: not listed, and the window stays for it.
  EXPECT_EQ(list().value(), Json({{"cards", Json::array()}}));
  EXPECT_FALSE(window_closed());

  watcher_pass();
  auto first = Json({{"cards", {{{"id", kId1}, {"summary", "one"}, {"detail", nullptr}}}}});
  EXPECT_EQ(list().value(), first);

  // Same size, same time: the card read before stands.
  auto when = fs::last_write_time(request);
  // "two" has the same length as "one", so restoring the time leaves both size and time as they
  // were.
  platform::write_file(request, R"({"summary":"two"})").value();
  fs::last_write_time(request, when);
  watcher_pass();
  EXPECT_EQ(list().value(), first);

  // Until the watcher has read the changed file, it is not listed as it was.
  fs::last_write_time(request, when + std::chrono::seconds(1));
  // A changed time drops the card until the next pass reads the file again, and the window is not
  // closed meanwhile.
  EXPECT_EQ(list().value(), Json({{"cards", Json::array()}}));
  EXPECT_FALSE(window_closed());
  watcher_pass();
  EXPECT_EQ(list().value(), Json({{"cards", {{{"id", kId1}, {"summary", "two"}, {"detail", nullptr}}}}}));
}

TEST_F(ApprovalCommand, AnOversizedRequestIsListedUnreadable) {
  // The summary alone is kMaxApprovalRequestBytes long, so the file exceeds that limit; the second
  // file nests 20000 arrays.
  write_request(kId1 + ".json", R"({"summary":")" + std::string(kMaxApprovalRequestBytes, 'x') + R"("})");
  write_request(kId2 + ".json", R"({"summary":)" + std::string(20'000, '[') + std::string(20'000, ']') + "}");
  auto answer = call({{"action", "list"}});
  ASSERT_TRUE(answer) << answer.error();
  ASSERT_EQ((*answer)["cards"].size(), 2u);
  // Both files are still listed, each with null summary and detail.
  for (const auto& card : (*answer)["cards"]) {
    EXPECT_EQ(card["summary"], nullptr);
    EXPECT_EQ(card["detail"], nullptr);
  }
}

}  // namespace
}  // namespace plenovar
