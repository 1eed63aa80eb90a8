/*
 * Tests the relay between the AI views and the cloud page. ai_request carries a request from the
 * ai window or the ai-inline panel into the cloud page, and ai_reply carries the cloud page's
 * answer back. A request is checked for the caller's label and address, a session item in the
 * caller's fragment, an allowed type and a size limit. It is then dispatched as a CustomEvent
 * script bound to the cloud origin. A reply is checked for a cloud-origin caller, its type and its
 * size. It is then delivered as a message event into the view whose fragment holds the session,
 * or, for session mcp, written to a result file under the data folder. Each case builds a fresh
 * Relay, a harness plus a temporary data folder.
 */
#include "ai/ai_relay.h"

#include <gtest/gtest.h>

#include "ai/ai_messages.h"
#include "app/folders.h"
#include "app/origin_bound_script.h"
#include "desktop_harness.h"
#include "platform/fs/files.h"
#include "shell/command_args.h"

namespace plenovar {
namespace {

using testing::DesktopHarness;
using testing::FakeWebview;
using testing::TempDir;
using shell::Json;

const std::string kCloud = std::string(CLOUD_ORIGIN);
const std::string kAiPage = "http://127.0.0.1:8767/";
const std::string kId = "0123456789abcdef0123456789abcdef";
const Json kNull(nullptr);

// Wraps an error text as a failed result, for comparison with command results.
Result<Json> refused(const char* message) { return fail(message); }

// Results as text, so that a failed comparison shows the message.
std::string text(const Result<Json>& result) {
  // Both branches carry a prefix, so a value and an error with the same text never compare equal.
  return result ? "value " + result->dump() : "error " + result.error();
}
#define EXPECT_RESULT(actual, expected) EXPECT_EQ(text(actual), text(expected))
#define ASSERT_RESULT(actual, expected) ASSERT_EQ(text(actual), text(expected))

// The request event, bound to the cloud page's origin.
std::string request_script(const std::string& detail, const std::string& home = kCloud) {
  // The detail text is inserted verbatim, so callers pass the exact compact JSON they expect to
  // see dispatched.
  return bound_to_origin(home, "window.dispatchEvent(new CustomEvent('plenovar-native-ai-request',{detail:" +
                                   detail + "}))");
}

// A request or reply of the type whose compact text has exactly `bytes` bytes.
Json sized(const std::string& type, std::size_t bytes) {
  // Measures the compact text with an empty requestId, then pads requestId with x characters to
  // reach the size; bytes must be at least that base size.
  Json data = {{"type", type}, {"requestId", ""}};
  std::size_t base = compact_json(data).size();
  data["requestId"] = std::string(bytes - base, 'x');
  return data;
}

struct Relay {
  explicit Relay(bool office_local = false) : h(office_local) {
    auto folder = data.path();
    // Makes the data_dir service return the temporary folder, where the screen-move result files
    // are written.
    h.services.data_dir = [folder]() -> Result<std::filesystem::path> { return folder; };
  }

  Result<Json> request(const Json& data, const std::string& label = "ai") {
    return h.call("ai_request", {{"data", data}}, label);
  }
  Result<Json> reply(const std::string& session, const Json& data,
                     const std::string& label = "cloud") {
    return h.call("ai_reply", {{"session", session}, {"data", data}}, label);
  }
  std::shared_ptr<FakeWebview> cloud(const std::string& url = kCloud + "/ui/#/month") {
    return h.open_page("cloud", url);
  }

  DesktopHarness h;
  TempDir data;
};

const Json kTools = {{"type", "plenovar-ai-tools"}, {"requestId", "r1"}, {"action", "read"}};

TEST(AiRequest, DispatchesTheRequestEventIntoTheCloudPage) {
  Relay r;
  auto cloud = r.cloud();
  // Only the fragment's session item is used; the query and the other fragment items stay out of
  // the dispatched detail.
  r.h.open_page("ai", kAiPage + "?x=1#date=2025-01-02&session=1700000000000000000&s=2");
  Json data = {{"type", "plenovar-ai-grant"}, {"requestId", "r1"}, {"date", "日付"}};

  EXPECT_RESULT(r.request(data), Result<Json>(kNull));
  // The compact JSON lists object keys alphabetically, so data reads date, requestId, type, and
  // session follows data.
  EXPECT_EQ(cloud->scripts(),
            std::vector<std::string>{request_script(
                R"({"data":{"date":"日付","requestId":"r1","type":"plenovar-ai-grant"},)"
                R"("session":"1700000000000000000"})")});
  // Only the requests that open something bring the cloud window forward.
  EXPECT_EQ(r.h.app.fake_window("cloud")->operations(), std::vector<std::string>{});

  for (const char* type : {"plenovar-ai-open-screen", "plenovar-ai-open-setting"}) {
    // A fresh Relay for each type keeps the recorded operations apart; the panel caller is treated
    // the same as the ai window.
    Relay opens;
    opens.cloud();
    opens.h.open_page("ai-inline", kAiPage + "#session=5");
    EXPECT_RESULT(opens.request({{"type", type}, {"id", "x"}}, "ai-inline"), Result<Json>(kNull));
    EXPECT_EQ(opens.h.app.fake_window("cloud")->operations(),
              (std::vector<std::string>{"unminimize", "focus"}))
        << type;
  }
}

TEST(AiRequest, CallerChecks) {
  struct Case {
    std::string label;
    std::string url;
    Result<Json> expected;
  };
  // The caller's scheme, host and path must be exactly those of the local AI page, and its label
  // must be ai or ai-inline. The fragment must then hold an item named session with an equals
  // sign, so neither sessions=1 nor a bare session counts.
  const Case cases[] = {
      {"ai", kAiPage + "#session=1", kNull},
      {"ai-inline", kAiPage + "#session=1", kNull},
      {"ai", "http://127.0.0.1:8767/chat#session=1", refused("AI画面から実行してください")},
      {"ai", "https://127.0.0.1:8767/#session=1", refused("AI画面から実行してください")},
      {"ai", "http://localhost:8767/#session=1", refused("AI画面から実行してください")},
      {"home", kAiPage + "#session=1", refused("AI画面から実行してください")},
      {"ai", kAiPage, refused("AI画面を開き直してください")},
      {"ai", kAiPage + "#", refused("AI画面を開き直してください")},
      {"ai", kAiPage + "#sessions=1&session", refused("AI画面を開き直してください")},
  };
  for (const auto& c : cases) {
    Relay r;
    r.cloud();
    r.h.open_page(c.label, c.url);
    EXPECT_RESULT(r.request(kTools, c.label), c.expected) << c.label << " " << c.url;
  }

  Relay unreadable;
  unreadable.cloud();
  // An unreadable caller URL yields its own message.
  unreadable.h.open_page("ai", kAiPage + "#session=1")->fail_url("gone");
  EXPECT_RESULT(unreadable.request(kTools), refused("画面を確認できません"));
}

TEST(AiRequest, TypeThenSize) {
  struct Case {
    Json data;
    bool dispatched;
  };
  // The authorize type is allowed up to 512 bytes of compact text and refused at 513. Reply types,
  // unknown types, a missing or non-string type and non-objects all get the same message, and
  // nothing is dispatched.
  const Case cases[] = {
      {sized("plenovar-ai-authorize", 512), true},
      {sized("plenovar-ai-authorize", 513), false},
      {sized("plenovar-ai-screen-request", 100), true},
      {sized("plenovar-ai-token", 100), false},  // a reply type is no request
      {sized("plenovar-ai-ready", 600), false},
      {{{"requestId", "r"}}, false},
      {{{"type", 5}}, false},
      {Json::array({"plenovar-ai-tools"}), false},
      {"plenovar-ai-tools", false},
  };
  for (const auto& c : cases) {
    Relay r;
    auto cloud = r.cloud();
    r.h.open_page("ai", kAiPage + "#session=1");
    auto expected = c.dispatched ? Result<Json>(kNull) : refused("未対応の要求です");
    EXPECT_RESULT(r.request(c.data), expected) << c.data.dump();
    EXPECT_EQ(cloud->scripts().size(), c.dispatched ? 1u : 0u);
  }
}

TEST(AiRequest, SessionItem) {
  struct Case {
    std::string fragment;
    std::string session;
  };
  // An empty session value is accepted, the first of several session items wins, empty items
  // between ampersands are skipped, and the value is passed on without percent-decoding.
  const Case cases[] = {
      {"session=", ""},
      {"session=1&session=2", "1"},
      {"a=b&&session=%41x", "%41x"},
  };
  for (const auto& c : cases) {
    Relay r;
    auto cloud = r.cloud();
    r.h.open_page("ai", kAiPage + "#" + c.fragment);
    ASSERT_RESULT(r.request(kTools), Result<Json>(kNull)) << c.fragment;
    EXPECT_EQ(cloud->scripts().at(0),
              request_script(R"({"data":{"action":"read","requestId":"r1","type":"plenovar-ai-tools"},)"
                             R"("session":")" + c.session + "\"}"));
  }
}

// "mcp" names the screen-move files: a page that sets it in its own
// fragment must not be answered through them.
TEST(AiRequest, TheScreenMoveSessionIsNoViewsSession) {
  // A session value of mcp is refused even when a later session item follows, since the first item
  // is the one taken; a value that merely starts with mcp passes.
  for (const char* fragment : {"session=mcp", "session=mcp&session=1", "date=2025-01-01&session=mcp&embedded=1"}) {
    Relay r;
    auto cloud = r.cloud();
    r.h.open_page("ai", kAiPage + "#" + fragment);
    EXPECT_RESULT(r.request(kTools), refused("AI画面を開き直してください")) << fragment;
    EXPECT_TRUE(cloud->scripts().empty()) << fragment;
  }
  Relay near;
  auto cloud = near.cloud();
  near.h.open_page("ai-inline", kAiPage + "#session=mcp2");
  EXPECT_RESULT(near.request(kTools, "ai-inline"), Result<Json>(kNull));
  EXPECT_EQ(cloud->scripts().size(), 1u);
}

TEST(AiRequest, CloudWindowChecks) {
  {
    Relay r;
    // Without a cloud window the request is refused.
    r.h.open_page("ai", kAiPage + "#session=1");
    EXPECT_RESULT(r.request(kTools), refused("本体を開いてください"));
  }
  {
    Relay r;
    r.cloud()->fail_url("gone");
    r.h.open_page("ai", kAiPage + "#session=1");
    EXPECT_RESULT(r.request(kTools), refused("画面を確認できません"));
  }
  // Pages on these local ports are not the cloud page unless the harness is office-local, so even
  // an open-setting request neither dispatches nor brings the window forward.
  for (const std::string& url : {std::string("http://127.0.0.1:8766/bridge"),
                                 std::string("http://127.0.0.1:8768/ui/")}) {
    Relay r;
    auto cloud = r.cloud(url);
    r.h.open_page("ai", kAiPage + "#session=1");
    EXPECT_RESULT(r.request({{"type", "plenovar-ai-open-setting"}}), refused("本体を開き直してください"));
    EXPECT_TRUE(cloud->scripts().empty());
    EXPECT_TRUE(r.h.app.fake_window("cloud")->operations().empty());
  }
  {
    Relay office(/*office_local=*/true);
    // In office-local mode the office server page on 8768 takes the cloud page's place.
    auto cloud = office.cloud("http://127.0.0.1:8768/ui/#/month");
    office.h.open_page("ai", kAiPage + "#session=1");
    EXPECT_RESULT(office.request(kTools), Result<Json>(kNull));
  }
  {
    Relay r;
    // A failing script run in the cloud page ends in the cannot-connect message.
    r.cloud()->fail_operations("no page");
    r.h.open_page("ai", kAiPage + "#session=1");
    EXPECT_RESULT(r.request(kTools), refused("本体へ接続できません"));
  }
}

TEST(AiRelay, ArgumentsAreDecodedBeforeAnyCheck) {
  Relay r;
  // Each missing key is reported by name, with ai_reply's session before its data. A numeric
  // session is a type error whose text starts with the invalid-argument prefix.
  r.h.open_page("elsewhere", "https://example.com/");
  EXPECT_RESULT(r.h.call("ai_request", Json::object(), "elsewhere"),
            refused(shell::missing_key_error("ai_request", "data").c_str()));
  EXPECT_RESULT(r.h.call("ai_reply", {{"data", kTools}}, "elsewhere"),
            refused(shell::missing_key_error("ai_reply", "session").c_str()));
  EXPECT_RESULT(r.h.call("ai_reply", {{"session", "1"}}, "elsewhere"),
            refused(shell::missing_key_error("ai_reply", "data").c_str()));
  auto wrong = r.h.call("ai_reply", {{"session", 1}, {"data", kTools}}, "elsewhere");
  ASSERT_FALSE(wrong);
  EXPECT_TRUE(wrong.error().starts_with(shell::invalid_argument_error("ai_reply", "session", "")))
      << wrong.error();
}

const Json kToken = {{"type", "plenovar-ai-token"}, {"requestId", "r1"}, {"token", "t"}};

// The answer event, bound to the local AI page's origin.
std::string answer_script(const std::string& home, const std::string& data) {
  // The answer is replayed as a message event whose origin is the sending page's origin, and the
  // script is bound to the local AI origin.
  return bound_to_origin(LOCAL_AI_ORIGIN, "window.dispatchEvent(new MessageEvent('message',{source:window,origin:\"" +
                                              home + "\",data:" + data + "}))");
}

TEST(AiReply, DeliversTheAnswerToTheViewOfTheSession) {
  Relay r;
  r.cloud();
  // Either session item in the view's fragment matches a reply, whereas a request takes only the
  // first.
  auto ai = r.h.open_page("ai", kAiPage + "#session=7&session=8");
  EXPECT_RESULT(r.reply("8", kToken), Result<Json>(kNull));
  EXPECT_RESULT(r.reply("7", {{"type", "plenovar-ai-screen"}, {"screen", "月"}}), Result<Json>(kNull));
  EXPECT_EQ(ai->scripts(),
            (std::vector<std::string>{
                answer_script(kCloud, R"({"requestId":"r1","token":"t","type":"plenovar-ai-token"})"),
                answer_script(kCloud, R"({"screen":"月","type":"plenovar-ai-screen"})")}));

  // In office-local mode the message carries the office server's origin instead of the cloud
  // origin.
  Relay office(/*office_local=*/true);
  office.cloud("http://127.0.0.1:8768/ui/");
  auto view = office.h.open_page("ai", kAiPage + "#session=1");
  EXPECT_RESULT(office.reply("1", kToken), Result<Json>(kNull));
  EXPECT_EQ(view->scripts(), std::vector<std::string>{answer_script(
                                 "http://127.0.0.1:8768", compact_json(kToken))});
}

TEST(AiReply, Routing) {
  struct Case {
    std::string ai_url;      // empty: no "ai" view
    std::string inline_url;  // empty: no "ai-inline" view
    std::string session;
    std::string reached;  // "ai", "ai-inline" or "" for none
  };
  // When both views match, the ai window wins. Session 1 does not match 10. An empty session
  // matches an empty session item but not a missing fragment. A view on another path is never
  // reached.
  const Case cases[] = {
      {kAiPage + "#session=1", kAiPage + "#session=1", "1", "ai"},
      {kAiPage + "#session=2", kAiPage + "#session=1", "1", "ai-inline"},
      {"", kAiPage + "#session=1", "1", "ai-inline"},
      {"http://127.0.0.1:8767/chat#session=1", "", "1", ""},
      {kAiPage + "#session=10", "", "1", ""},
      {kAiPage + "#session=", "", "", "ai"},
      {kAiPage, "", "", ""},
  };
  for (const auto& c : cases) {
    Relay r;
    r.cloud();
    std::shared_ptr<FakeWebview> ai, inline_view;
    if (!c.ai_url.empty()) ai = r.h.open_page("ai", c.ai_url);
    if (!c.inline_url.empty()) inline_view = r.h.open_page("ai-inline", c.inline_url);
    auto expected = c.reached.empty() ? refused("AI画面は閉じています") : Result<Json>(kNull);
    EXPECT_RESULT(r.reply(c.session, kToken), expected) << c.ai_url << " " << c.inline_url;
    EXPECT_EQ(ai && !ai->scripts().empty(), c.reached == "ai");
    EXPECT_EQ(inline_view && !inline_view->scripts().empty(), c.reached == "ai-inline");
  }

  Relay unreadable;
  unreadable.cloud();
  // A view whose URL cannot be read is passed over in favour of the next match.
  unreadable.h.open_page("ai", kAiPage + "#session=1")->fail_url("gone");
  auto inline_view = unreadable.h.open_page("ai-inline", kAiPage + "#session=1");
  EXPECT_RESULT(unreadable.reply("1", kToken), Result<Json>(kNull));
  EXPECT_EQ(inline_view->scripts().size(), 1u);

  Relay broken;
  broken.cloud();
  // A matched view whose script run fails ends the reply in the cannot-connect message.
  broken.h.open_page("ai", kAiPage + "#session=1")->fail_operations("no page");
  EXPECT_RESULT(broken.reply("1", kToken), refused("AI画面へ接続できません"));
}

TEST(AiReply, CallerTypeAndSize) {
  struct Case {
    std::string label;
    std::string url;
    Json data;
    Result<Json> expected;
  };
  // The cloud origin with :444 added, the bridge page and an AI view are all refused as callers.
  // The tools-result type is allowed up to 65536 bytes, while request types and a null type are
  // refused.
  const Case cases[] = {
      {"cloud", kCloud + "/ui/", kToken, kNull},
      {"cloud", kCloud + ":444/ui/", kToken, refused("本番画面から実行してください")},
      {"cloud", "http://127.0.0.1:8766/bridge", kToken, refused("本番画面から実行してください")},
      {"ai", kAiPage + "#session=1", kToken, refused("本番画面から実行してください")},
      {"cloud", kCloud + "/", sized("plenovar-ai-tools-result", 65536), kNull},
      {"cloud", kCloud + "/", sized("plenovar-ai-tools-result", 65537), refused("未対応の応答です")},
      {"cloud", kCloud + "/", sized("plenovar-ai-tools", 100), refused("未対応の応答です")},
      {"cloud", kCloud + "/", {{"type", nullptr}}, refused("未対応の応答です")},
  };
  for (const auto& c : cases) {
    Relay r;
    r.h.open_page(c.label, c.url);
    // An ai-inline panel with session 1 is open in every case, so a refused reply is refused by
    // the checks and not for lack of a view.
    r.h.open_page("ai-inline", kAiPage + "#session=1");
    EXPECT_RESULT(r.reply("1", c.data, c.label), c.expected) << c.label << " " << c.url;
  }

  Relay unreadable;
  unreadable.cloud()->fail_url("gone");
  // An unreadable cloud URL yields its own message.
  EXPECT_RESULT(unreadable.reply("1", kToken), refused("画面を確認できません"));
}

TEST(AiReply, ScreenMoveAnswersBecomeFiles) {
  struct Case {
    Json data;
    Result<Json> expected;
    std::string written;  // empty: no file
  };
  // A screen-opened answer with a 32-character lowercase hexadecimal id. Only a boolean true in
  // opened writes true; any other or missing value writes false. A wrong type or an uppercase,
  // numeric or missing id is refused and leaves the old file as it was.
  const Json opened = {{"type", "plenovar-ai-screen-opened"}, {"id", kId}, {"opened", true}};
  auto with = [&](const char* key, Json value) {
    Json data = opened;
    data[key] = std::move(value);
    return data;
  };
  auto without = [&](const char* key) {
    Json data = opened;
    data.erase(key);
    return data;
  };
  const Case cases[] = {
      {opened, kNull, "true"},
      {with("opened", false), kNull, "false"},
      {with("opened", "true"), kNull, "false"},
      {without("opened"), kNull, "false"},
      {with("type", "plenovar-ai-token"), refused("未対応の応答です"), ""},
      {with("id", "0123456789ABCDEF0123456789abcdef"), refused("未対応の応答です"), ""},
      {with("id", 5), refused("未対応の応答です"), ""},
      {without("id"), refused("未対応の応答です"), ""},
  };
  for (const auto& c : cases) {
    Relay r;
    r.cloud();
    // A prior file shows whether the answer overwrote it or left it alone.
    r.data.write("screen-moves/" + kId + ".result", "old answer");
    EXPECT_RESULT(r.reply("mcp", c.data), c.expected) << c.data.dump();
    auto file = platform::read_file(r.data.path() / "screen-moves" / (kId + ".result"));
    EXPECT_EQ(*file, c.written.empty() ? "old answer" : c.written) << c.data.dump();
  }

  // Without the screen-moves folder the answer is refused, and the folder is not created.
  Relay no_folder;
  no_folder.cloud();
  EXPECT_RESULT(no_folder.reply("mcp", opened), refused("結果を書き込めません"));
  EXPECT_FALSE(std::filesystem::exists(no_folder.data.path() / "screen-moves"));

  Relay no_data;
  no_data.cloud();
  // A data_dir failure is returned with its own text.
  no_data.h.services.data_dir = []() -> Result<std::filesystem::path> { return fail("no folder"); };
  EXPECT_RESULT(no_data.reply("mcp", opened), refused("no folder"));
}

}  // namespace
}  // namespace plenovar
