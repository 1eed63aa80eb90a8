#include "platform/url.h"

#include <gtest/gtest.h>

namespace plenovar::platform {
namespace {

TEST(Url, SerialisedOrigins) {
  struct Case {
    const char* url;
    const char* origin;
  };
  const Case cases[] = {
      {"https://Example.COM/a?b#c", "https://example.com"},
      {"https://example.com:443/", "https://example.com"},
      {"https://example.com:8443/", "https://example.com:8443"},
      {"http://127.0.0.1:8768/ui/#/month", "http://127.0.0.1:8768"},
      {"http://127.0.0.1:80/", "http://127.0.0.1"},
      {"plenovar://localhost/index.html", "null"},
      {"about:blank", "null"},
      {"data:text/html,hi", "null"},
  };
  for (const auto& c : cases) {
    auto url = Url::parse(c.url);
    ASSERT_TRUE(url) << c.url << ": " << url.error();
    EXPECT_EQ(url->origin(), c.origin) << c.url;
  }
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

TEST(Url, RefusesWhatIsNotAUrl) {
  EXPECT_FALSE(Url::parse("not a url"));
  EXPECT_FALSE(Url::parse("http://"));
  EXPECT_FALSE(Url::parse(""));
}

}  // namespace
}  // namespace plenovar::platform
