#include "platform/net/url.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/caller_checks.h"
#include "app/folders.h"
#include "platform/fs/files.h"

namespace plenovar::platform {
namespace {

const std::string kCloudHost = std::string(CLOUD_ORIGIN).substr(8);

TEST(Url, SerialisedOrigins) {
  struct Case {
    const char* url;
    const char* origin;
  };
  const Case cases[] = {
      {"https://example.com/a?b#c", "https://example.com"},
      {"https://example.com:8443/", "https://example.com:8443"},
      {"http://127.0.0.1:8768/ui/#/month", "http://127.0.0.1:8768"},
      {"http://127.0.0.1:0/", "http://127.0.0.1:0"},
      {"http://[::1]:8768/", "http://[::1]:8768"},
      {"http://example.com./", "http://example.com."},
      {"wss://example.com/socket", "wss://example.com"},
      {"blob:https://example.com/0b6d2a52", "https://example.com"},
      {"blob:plenovar://localhost/x", "null"},
      {"plenovar://localhost/index.html", "null"},
      {"file:///C:/x", "null"},
      {"about:blank", "null"},
      {"data:text/html,hi", "null"},
  };
  for (const auto& c : cases) {
    auto url = Url::parse(c.url);
    ASSERT_TRUE(url) << c.url << ": " << url.error();
    EXPECT_EQ(url->origin(), c.origin) << c.url;
    EXPECT_EQ(url->href(), c.url);
  }
}

// Inputs that GLib's parser read differently from the URL standard. A URL
// either gets the standard's origin or none at all (it is refused).
TEST(Url, NeverAnOriginOtherThanTheStandards) {
  struct Case {
    std::string url;
    std::optional<std::string> origin;  // nothing: refused
  };
  const Case cases[] = {
      {"https://evil.example\\@" + kCloudHost + "/", std::nullopt},
      {"https://" + kCloudHost + std::string(1, '\0') + ".evil.example/", std::nullopt},
      {"https://a@b@c.example/", std::nullopt},
      {"http://127.0.0.1:0/", "http://127.0.0.1:0"},
      {"https://x.jp%2F/", std::nullopt},
  };
  for (const auto& c : cases) {
    auto url = Url::parse(c.url);
    std::optional<std::string> origin;
    if (url) origin = url->origin();
    EXPECT_EQ(origin, c.origin) << c.url;
    EXPECT_FALSE(is_cloud_page("cloud", c.url, CLOUD_ORIGIN)) << c.url;
  }
}

// The table that the page-script tier checks against a reference parser:
// whatever this reader accepts, it writes back byte for byte.
TEST(Url, EveryUrlReadFromTheSharedTableWritesBackToItsText) {
  auto table_text = read_file(std::filesystem::path(PLENOVAR_TEST_SOURCE_DIR) / "tests/url/cases.json");
  ASSERT_TRUE(table_text);
  int accepted = 0;
  for (const auto& row : nlohmann::json::parse(*table_text)) {
    std::string input = row.at("input");
    for (auto at = input.find("<cloud host>"); at != std::string::npos; at = input.find("<cloud host>"))
      input.replace(at, 12, kCloudHost);
    auto url = Url::parse(input);
    if (!url) continue;
    ++accepted;
    EXPECT_EQ(url->href(), input);
    EXPECT_FALSE(row.contains("refused_anyway")) << input;
  }
  EXPECT_GT(accepted, 40);
}

TEST(Url, KeepsAbsentApartFromEmpty) {
  auto plain = Url::parse("http://127.0.0.1:8766/bridge");
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain->query);
  EXPECT_FALSE(plain->fragment);
  EXPECT_EQ(plain->path, "/bridge");

  auto bare = Url::parse("http://127.0.0.1:8766/bridge?#");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->query, "");
  EXPECT_EQ(bare->fragment, "");

  auto user = Url::parse("http://me:secret@127.0.0.1:8766/bridge");
  ASSERT_TRUE(user);
  EXPECT_EQ(user->user, "me");
  EXPECT_EQ(user->password, "secret");
}

// Forms a lenient parser would clean up; the engine never hands them over.
TEST(Url, RefusesWhatIsNotInSerialisedForm) {
  for (const char* text : {"not a url", "http://", "", "https://example.com", "https://example.com:443/",
                           "HTTPS://example.com/", "https://Example.com/", "http://0x7f.1/",
                           "http://[0:0:0:0:0:0:0:1]/", "http://a/b/../c", "http://a/%2e/c",
                           "http://a/\tb", " http://a/", "http://a/ b", "http://a:@b/", "http://@b/",
                           "blob:https://Example.com/x", "file://localhost/x"})
    EXPECT_FALSE(Url::parse(text)) << text;
}

}  // namespace
}  // namespace plenovar::platform
