// Every reader and writer of what other programs leave in the data folder
// and the install folder, against each thing another program may leave
// under the name it reads or writes: a FIFO, a link to /dev/zero, a link
// that leads nowhere, a folder, a sparse file of 1 GB, JSON nested 20,000
// deep and bytes that are no UTF-8. Each case is answered or skipped with
// its own text, without opening the FIFO, without a jump in memory, and
// without making anything where a link points.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include "ai/screen_moves.h"
#include "app/folders.h"
#include "app/runtime_lock.h"
#include "approvals/approvals.h"
#include "desktop_harness.h"
#include "fifo_probe.h"
#include "memory_probe.h"
#include "platform/fs/files.h"
#include "platform/fs/outside_files.h"

namespace plenovar {
namespace {

namespace fs = std::filesystem;
using testing::DesktopHarness;
using testing::ScopedEnv;
using testing::TempDir;
using Json = nlohmann::json;

// Each value is one thing another program may leave at the path. kEveryCase fixes the order that
// each Door's expected answers follow.
enum class Left { fifo, link_to_dev_zero, dangling_link, folder, sparse_gigabyte, deep_json, invalid_utf8 };
constexpr Left kEveryCase[] = {Left::fifo,           Left::link_to_dev_zero, Left::dangling_link, Left::folder,
                               Left::sparse_gigabyte, Left::deep_json,        Left::invalid_utf8};

const char* name_of(Left left) {
  switch (left) {
    case Left::fifo: return "FIFO";
    case Left::link_to_dev_zero: return "link to /dev/zero";
    case Left::dangling_link: return "dangling link";
    case Left::folder: return "folder";
    case Left::sparse_gigabyte: return "1 GB sparse file";
    case Left::deep_json: return "20,000-deep JSON";
    case Left::invalid_utf8: return "invalid UTF-8";
  }
  // This is reached only for a value outside the enum.
  return "?";
}

// kId is a 32-character lowercase hex request id. kCloud, the cloud origin with a trailing slash,
// is the cloud page URL.
const std::string kId = "0123456789abcdef0123456789abcdef";
const std::string kCloud = std::string(CLOUD_ORIGIN) + "/";

// A data folder (through LOCALAPPDATA), the harness's install folder, and a
// folder outside both where a dangling link points.
struct Setting {
  // The data folder under the temporary LOCALAPPDATA, where approvals, screen moves, secrets and
  // the office-local switch are looked up.
  fs::path data() const { return local.path() / "PlenovarCloud"; }
  // The target of the dangling link. The test checks that nothing is ever made here.
  fs::path through_the_link() const { return outside.path() / "made-through-the-link"; }

  // Member order matters: local exists before env points LOCALAPPDATA at it, and env is set before
  // the harness starts. Destruction runs in reverse, so the variable is restored only after the
  // harness is gone.
  TempDir local;
  ScopedEnv env{"LOCALAPPDATA", local.path().c_str()};
  TempDir outside;
  DesktopHarness h;
};

// Writes a file, making its folders: what the other program leaves.
void put(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  // value() throws on a failed write, so a setup error stops the case instead of looking like an
  // answer.
  platform::write_file(path, bytes).value();
}

void leave(Left left, const fs::path& path, const Setting& s) {
  // The parent folders are made first because prepare only returns a path.
  fs::create_directories(path.parent_path());
  auto write = [&](const std::string& bytes) { put(path, bytes); };
  switch (left) {
    case Left::fifo: testing::make_fifo(path); break;
    case Left::link_to_dev_zero: fs::create_symlink("/dev/zero", path); break;
    case Left::dangling_link: fs::create_symlink(s.through_the_link(), path); break;
    case Left::folder: fs::create_directories(path); break;
    case Left::sparse_gigabyte:
      // An empty file is extended to 1 << 30 = 1,073,741,824 bytes without any bytes being
      // written.
      write("");
      fs::resize_file(path, std::uintmax_t{1} << 30);
      break;
    case Left::deep_json:
      // This is valid JSON, 20,000 arrays deep inside "summary", so a parser with no depth limit
      // would run out of stack.
      write("{\"summary\":" + std::string(20'000, '[') + std::string(20'000, ']') + "}");
      break;
    // The bytes 0xFF and 0xFE never occur in UTF-8.
    case Left::invalid_utf8: write("{\"summary\":\"\xff\xfe\"}"); break;
  }
}

std::string answer_in(const fs::path& path) {
  // At most 16 bytes are read, and any failed read becomes "no answer", so writers can be compared
  // whether or not they wrote.
  return platform::read_outside_file(path, 16).value_or("no answer");
}

std::string outcome(const Result<Json>& answer, const std::function<std::string(const Json&)>& value) {
  // Turns a command answer into one string: its error text, or what `value` makes of its result.
  return answer ? value(*answer) : answer.error();
}

// One reader or writer: what it needs, where the case goes, and what it
// answers, with the expected answer for each case in kEveryCase's order.
struct Door {
  // prepare opens the pages a door needs and returns where the case goes. use runs the reader or
  // writer and reduces its outcome to one string.
  const char* name;
  std::function<fs::path(Setting&)> prepare;
  std::function<std::string(Setting&, const fs::path&)> use;
  std::string expected[std::size(kEveryCase)];
};

const std::string kNoCard = "no card";
const std::string kBlankCard = "a card with nothing to show";
const std::string kKeyRead = "接続設定を確認してください";
const std::string kNoKey = "Googleで接続してください";
const std::string kNoLock = "実行環境の情報がありません";
const std::string kNotWritten = "結果を書き込めません";

Door approval_list() {
  return {"approval list",
          [](Setting& s) {
            s.h.open_page("approval", "plenovar://localhost/approval.html");
            return s.data() / "approvals" / (kId + ".json");
          },
          [](Setting& s, const fs::path& path) {
            // One watcher pass over the approvals folder loads what it finds before the page lists
            // the cards.
            approval_watch_pass(s.h.app, path.parent_path(), std::chrono::system_clock::now());
            return outcome(s.h.call("approval_command", {{"action", "list"}}, "approval"), [](const Json& answer) {
              const auto& cards = answer["cards"];
              if (cards.empty()) return kNoCard;
              if (cards[0]["summary"].is_null() && cards[0]["detail"].is_null()) return kBlankCard;
              return cards.dump();
            });
          },
          {kNoCard, kNoCard, kNoCard, kNoCard, kBlankCard, kBlankCard, kBlankCard}};
}

Door approval_answer() {
  return {"approval answer",
          [](Setting& s) {
            s.h.open_page("approval", "plenovar://localhost/approval.html");
            put(s.data() / "approvals" / (kId + ".json"), "{}");
            // The case sits where decide writes its answer. Non-regular cases are refused with
            // kNotWritten, while regular files are overwritten, so the 16-byte read gives "true".
            return s.data() / "approvals" / (kId + ".result");
          },
          [](Setting& s, const fs::path& path) {
            auto answer = s.h.call("approval_command", {{"action", "decide"}, {"id", kId}, {"approve", true}}, "approval");
            return outcome(answer, [&](const Json&) { return answer_in(path); });
          },
          {kNotWritten, kNotWritten, kNotWritten, kNotWritten, "true", "true", "true"}};
}

Door screen_move_request() {
  return {"screen-move request",
          [](Setting& s) {
            s.h.open_page("cloud", kCloud);
            return s.data() / "screen-moves" / (kId + ".json");
          },
          [](Setting& s, const fs::path& path) {
            screen_move_pass(s.h.app, s.h.services, path.parent_path());
            std::string delivered = s.h.app.fake_webview("cloud")->scripts().empty() ? "dropped" : "delivered";
            // symlink_status looks at the link itself, so a removed link counts as taken. No case
            // reaches the webview, and only the folder is left in place.
            return delivered + (fs::symlink_status(path).type() == fs::file_type::not_found ? ", taken" : ", left");
          },
          {"dropped, taken", "dropped, taken", "dropped, taken", "dropped, left", "dropped, taken",
           "dropped, taken", "dropped, taken"}};
}

Door screen_move_answer() {
  return {"screen-move answer",
          [](Setting& s) {
            // No cloud window: the watcher answers "false" itself.
            put(s.data() / "screen-moves" / (kId + ".json"),
                R"({"type":"plenovar-ai-open-screen","id":")" + kId + "\"}");
            // The request is regular and well formed, and the case sits at its answer path.
            return s.data() / "screen-moves" / (kId + ".result");
          },
          [](Setting& s, const fs::path& path) {
            screen_move_pass(s.h.app, s.h.services, path.parent_path());
            return answer_in(path);
          },
          {"no answer", "no answer", "no answer", "no answer", "false", "false", "false"}};
}

Door ai_reply_answer() {
  return {"AI reply answer",
          [](Setting& s) {
            s.h.open_page("cloud", kCloud);
            return s.data() / "screen-moves" / (kId + ".result");
          },
          [](Setting& s, const fs::path& path) {
            // The reply reports the screen as opened, and ai_reply writes that to the result path
            // where the case sits.
            Json data = {{"type", "plenovar-ai-screen-opened"}, {"id", kId}, {"opened", true}};
            auto answer = s.h.call("ai_reply", {{"session", "mcp"}, {"data", data}}, "cloud");
            return outcome(answer, [&](const Json&) { return answer_in(path); });
          },
          {kNotWritten, kNotWritten, kNotWritten, kNotWritten, "true", "true", "true"}};
}

Door connection_key() {
  return {"connection key",
          [](Setting& s) {
            s.h.open_page("cloud", kCloud);
            return s.data() / "secrets" / "connection.json";
          },
          [](Setting& s, const fs::path&) {
            return outcome(s.h.call("desktop_token", Json::object(), "cloud"),
                           [](const Json&) { return std::string("a key"); });
          },
          {kNoKey, kNoKey, kNoKey, kNoKey, kKeyRead, kKeyRead, kKeyRead}};
}

Door office_local_switch() {
  return {"office-local switch", [](Setting& s) { return s.data() / "office-local.json"; },
          [](Setting&, const fs::path&) { return std::string(office_local_enabled() ? "on" : "off"); },
          {"off", "off", "off", "off", "off", "off", "off"}};
}

Door runtime_lock() {
  return {"runtime lock", [](Setting& s) { return s.h.install.path() / "kit" / "runtime.lock.json"; },
          [](Setting& s, const fs::path&) {
            auto lock = runtime::read_runtime_lock(s.h.install.path());
            return lock ? std::string("a lock") : lock.error();
          },
          {kNoLock, kNoLock, kNoLock, kNoLock, kNoLock, "実行環境の情報を読めません", kNoLock}};
}

Door runtime_marker() {
  return {"runtime marker", [](Setting& s) { return s.h.install.path() / "runtime" / ".pack"; },
          [](Setting& s, const fs::path&) {
            // The marker sits at runtime/.pack, and no case counts as a ready pack.
            return std::string(runtime::check_runtime_pack(s.h.install.path(), "0123456789abcdef") ? "ready"
                                                                                                 : "not ready");
          },
          {"not ready", "not ready", "not ready", "not ready", "not ready", "not ready", "not ready"}};
}

// Every door is crossed with every case, each pair in a fresh Setting so that no file, page or
// environment variable carries over.
TEST(OutsideInputs, EveryDoorAnswersOrSkipsEveryCase) {
  const Door doors[] = {approval_list(),  approval_answer(),     screen_move_request(),
                        screen_move_answer(), ai_reply_answer(),  connection_key(),
                        office_local_switch(), runtime_lock(),     runtime_marker()};
  for (const auto& door : doors) {
    for (std::size_t i = 0; i < std::size(kEveryCase); ++i) {
      Left left = kEveryCase[i];
      SCOPED_TRACE(std::string(door.name) + " × " + name_of(left));
      Setting s;
      auto path = door.prepare(s);
      leave(left, path, s);
      std::string answered;
      auto use = [&] { answered = door.use(s, path); };
      std::optional<std::size_t> growth;
      // The FIFO is checked only for returning without being opened. Growth stays empty there, so
      // value_or(0) passes the memory check.
      if (left == Left::fifo)
        EXPECT_TRUE(testing::returns_without_opening_fifo(path, use)) << "the FIFO was opened";
      else
        growth = testing::peak_memory_growth(use);
      EXPECT_EQ(answered, door.expected[i]);
      // 64u << 20 is 64 MiB, far below the 1 GB sparse file, so a door that read that file whole
      // would fail here.
      EXPECT_LT(growth.value_or(0), 64u << 20) << "bytes more at the peak";
      // The dangling link's target must still be missing after every door and case, not only the
      // dangling-link one.
      EXPECT_FALSE(fs::exists(s.through_the_link())) << "something was made through the link";
    }
  }
}

}  // namespace
}  // namespace plenovar
