/*
 * Tests how the connection key is taken from a settings file and handed to the cloud page.
 * valid_token is checked at its byte-size bounds and against line breaks. token_from_settings is
 * checked against a table of settings texts, each mapping to the token or to one of three
 * messages. The desktop_token command is run end to end through DesktopHarness, with LOCALAPPDATA
 * or XDG_DATA_HOME pointing at a temporary folder that holds secrets/connection.json or
 * connection.local.json. Its answer depends on the calling window's label and URL, the
 * office-local mode, and the size and kind of the file found.
 */
#include "cloud/connection_token.h"

#include <gtest/gtest.h>

#include "app/folders.h"
#include "desktop_harness.h"

namespace plenovar {
namespace {

using testing::DesktopHarness;
using testing::ScopedEnv;
using testing::TempDir;
using Json = nlohmann::json;

const std::string kHome = std::string(CLOUD_ORIGIN);
// kSignIn answers a missing or invalid token. kBad answers text that is not a single JSON document
// or is too large. kWrong answers a base_url or read_only value that does not match.
const std::string kSignIn = "Googleで接続してください";
const std::string kBad = "接続設定を確認してください";
const std::string kWrong =
    "本番URLの接続設定が必要です。アプリ内の全機能には読み取り専用を解除したキーを使用してください";
// 16 bytes is the shortest length valid_token accepts.
const std::string kToken(16, 'k');

// The token is taken as Json so a row can pass a number (15) and exercise a token that is not a
// string.
std::string settings(const std::string& base_url, Json token = kToken) {
  return Json{{"base_url", base_url}, {"read_only", false}, {"auth", {{"token", token}}}}.dump();
}

// 16 through 16383 bytes are accepted, while 15 and 16384 are refused. A CR or LF anywhere refuses
// the token, but tabs and outer spaces are kept untrimmed.
TEST(ValidToken, SizeAndLineBreaks) {
  EXPECT_EQ(valid_token(std::nullopt), std::nullopt);
  EXPECT_EQ(valid_token(std::string(15, 'a')), std::nullopt);
  EXPECT_EQ(valid_token(std::string(16, 'a')), std::string(16, 'a'));
  EXPECT_EQ(valid_token(std::string(16383, 'a')), std::string(16383, 'a'));
  EXPECT_EQ(valid_token(std::string(16384, 'a')), std::nullopt);
  EXPECT_EQ(valid_token(std::string(16, 'a') + "\n"), std::nullopt);
  EXPECT_EQ(valid_token("abc\rdefghijklmnopq"), std::nullopt);
  EXPECT_EQ(valid_token(" tab\there and spaces "), " tab\there and spaces ");
  // Bytes, not characters: 6 three-byte characters are 18 bytes.
  EXPECT_EQ(valid_token("接続接続接続"), "接続接続接続");
}

// `expected` holds either the token or the message, because the check below flattens both into one
// string.
TEST(TokenFromSettings, Rules) {
  struct Case {
    std::string bytes;
    std::string expected;  // the token, or the message
  };
  Json read_only_missing = {{"base_url", kHome}, {"auth", {{"token", kToken}}}};
  Json read_only_true = {{"base_url", kHome}, {"read_only", true}, {"auth", {{"token", kToken}}}};
  Json read_only_null = {{"base_url", kHome}, {"read_only", nullptr}, {"auth", {{"token", kToken}}}};
  Json auth_not_object = {{"base_url", kHome}, {"read_only", false}, {"auth", "x"}};
  std::string host_upper = "https://" + [] {
    std::string host = kHome.substr(8);
    for (auto& c : host) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return host;
  }();
  // One or three trailing slashes are accepted. Any path, the http scheme, an uppercased host or
  // an explicit :443 gives kWrong. read_only must be exactly false. A non-object top level or a
  // non-string base_url gives kWrong, while a non-object auth gives kSignIn. Malformed JSON,
  // trailing text, a leading UTF-8 BOM or empty input gives kBad.
  const Case cases[] = {
      {settings(kHome), kToken},
      {settings(kHome + "/"), kToken},
      {settings(kHome + "///"), kToken},
      {settings(kHome + "/ui"), kWrong},
      {settings("http://" + kHome.substr(8)), kWrong},
      {settings(host_upper), kWrong},
      {settings(kHome + ":443"), kWrong},
      {settings(kHome, 15), kSignIn},
      {settings(kHome, std::string(15, 'x')), kSignIn},
      {settings(kHome, std::string(16384, 'x')), kSignIn},
      {settings(kHome, std::string(16383, 'x')), std::string(16383, 'x')},
      {settings(kHome, kToken + "\n"), kSignIn},
      {read_only_missing.dump(), kWrong},
      {read_only_true.dump(), kWrong},
      {read_only_null.dump(), kWrong},
      {auth_not_object.dump(), kSignIn},
      {"[1,2]", kWrong},
      {"{\"base_url\": 5}", kWrong},
      {"not json", kBad},
      {settings(kHome) + " x", kBad},
      {"\xEF\xBB\xBF" + settings(kHome), kBad},
      {"", kBad},
  };
  for (const auto& c : cases) {
    auto answer = token_from_settings(c.bytes, kHome);
    // The message is cut to 120 characters so the 16 KB token rows stay readable.
    EXPECT_EQ(answer ? *answer : answer.error(), c.expected) << c.bytes.substr(0, 120);
  }
}

// Pads a settings document with trailing white space to an exact size.
std::string padded(std::size_t size) {
  std::string text = settings(kHome);
  // The settings text is shorter than every size used here, so resize only appends spaces.
  // Trailing white space is accepted, unlike trailing " x".
  text.resize(size, ' ');
  return text;
}

// Cloud mode reads connection.json and office-local mode reads connection.local.json. The file is
// read on every call, so deleting the local file gives kSignIn at once, with no fallback to
// connection.json.
TEST(DesktopToken, ReadsTheFileOfTheMode) {
  TempDir data;
  ScopedEnv env("LOCALAPPDATA", data.path().c_str());
  data.write("PlenovarCloud/secrets/connection.json", settings(kHome, "cloud-token-0123456789"));
  data.write("PlenovarCloud/secrets/connection.local.json",
             settings("http://127.0.0.1:8768/", "local-token-0123456789"));
  {
    DesktopHarness h;
    h.open_page("cloud", kHome + "/ui/#/month");
    EXPECT_EQ(h.call("desktop_token", Json::object(), "cloud").value(), "cloud-token-0123456789");
  }
  {
    DesktopHarness h(/*office_local=*/true);
    h.open_page("cloud", "http://127.0.0.1:8768/ui/#/month");
    EXPECT_EQ(h.call("desktop_token", Json::object(), "cloud").value(), "local-token-0123456789");
    std::filesystem::remove(data.path() / "PlenovarCloud/secrets/connection.local.json");
    EXPECT_EQ(h.call("desktop_token", Json::object(), "cloud").error(), kSignIn);
  }
}

// 65536 bytes are still read, while 65537 bytes and 4 MiB give kBad, so the limit is 64 KiB
// inclusive.
TEST(DesktopToken, SizeLimit) {
  TempDir data;
  ScopedEnv env("LOCALAPPDATA", data.path().c_str());
  DesktopHarness h;
  h.open_page("cloud", kHome + "/ui/");
  data.write("PlenovarCloud/secrets/connection.json", padded(65536));
  EXPECT_EQ(h.call("desktop_token", Json::object(), "cloud").value(), kToken);
  data.write("PlenovarCloud/secrets/connection.json", padded(65537));
  EXPECT_EQ(h.call("desktop_token", Json::object(), "cloud").error(), kBad);
  data.write("PlenovarCloud/secrets/connection.json", padded(4 << 20));
  EXPECT_EQ(h.call("desktop_token", Json::object(), "cloud").error(), kBad);
}

// The caller check needs the "cloud" label and the cloud origin. An "ai" window on the cloud
// origin and a cloud window elsewhere get the same refusal. A URL that cannot be read gets its own
// message.
TEST(DesktopToken, CallerAndEnvironment) {
  TempDir data;
  data.write("PlenovarCloud/secrets/connection.json", settings(kHome));
  DesktopHarness h;
  h.open_page("ai", kHome + "/ui/");
  h.open_page("cloud", "https://example.org/ui/");
  {
    ScopedEnv env("LOCALAPPDATA", data.path().c_str());
    EXPECT_EQ(h.call("desktop_token", Json::object(), "ai").error(), "本番画面から接続してください");
    EXPECT_EQ(h.call("desktop_token", Json::object(), "cloud").error(), "本番画面から接続してください");
    h.app.fake_webview("cloud")->fail_url("gone");
    EXPECT_EQ(h.call("desktop_token", Json::object(), "cloud").error(), "接続画面を確認できません");
  }
  // A fresh harness is needed because h's cloud webview was made to fail its URL.
  DesktopHarness fresh;
  fresh.open_page("cloud", kHome + "/ui/");
  {
    testing::ScopedNoDataFolder none;
    EXPECT_EQ(fresh.call("desktop_token", Json::object(), "cloud").error(), "Windows環境を確認できません");
    // A Linux desktop has no LOCALAPPDATA: the key is in its data home.
    ScopedEnv xdg("XDG_DATA_HOME", data.path().c_str());
    EXPECT_EQ(fresh.call("desktop_token", Json::object(), "cloud").value(), kToken);
  }
  {
    // A LOCALAPPDATA value whose bytes are not UTF-8 is answered like a missing data folder.
    ScopedEnv env("LOCALAPPDATA", "/tmp/\xff\xfe");
    EXPECT_EQ(fresh.call("desktop_token", Json::object(), "cloud").error(), "Windows環境を確認できません");
  }
  {
    TempDir other;
    other.mkdir("PlenovarCloud/secrets/connection.json");  // a folder, not a file
    ScopedEnv env("LOCALAPPDATA", other.path().c_str());
    // A folder where the file should be is answered like a missing key, not like a bad file.
    EXPECT_EQ(fresh.call("desktop_token", Json::object(), "cloud").error(), kSignIn);
  }
}

}  // namespace
}  // namespace plenovar
