#include "platform/net/url.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <tuple>

#include <nlohmann/json.hpp>

#include "app/caller_checks.h"
#include "app/folders.h"
#include "platform/fs/files.h"
#include "platform/net/url_punycode.h"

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
      {"https://evil.example\\@" + kCloudHost + "/", "https://evil.example"},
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

// The table that the page-script tier checks against reference parsers:
// whatever this reader accepts, it reads again from its own writing, the
// same; what the table expects refused, it refuses.
TEST(Url, EveryUrlReadFromTheSharedTableReadsAgainFromItsHref) {
  auto table_text = read_file(std::filesystem::path(PLENOVAR_TEST_SOURCE_DIR) / "tests/url/cases.json");
  ASSERT_TRUE(table_text);
  int accepted = 0;
  for (const auto& row : nlohmann::json::parse(*table_text)) {
    std::string input = row.at("input");
    for (auto at = input.find("<cloud host>"); at != std::string::npos; at = input.find("<cloud host>"))
      input.replace(at, 12, kCloudHost);
    auto url = Url::parse(input);
    if (row.contains("refused_anyway")) {
      EXPECT_FALSE(url) << input;
    }
    if (!url) continue;
    ++accepted;
    auto again = Url::parse(url->href());
    ASSERT_TRUE(again) << input << " -> " << url->href();
    EXPECT_EQ(again->href(), url->href());
    EXPECT_EQ(std::make_tuple(again->origin(), again->path, again->query, again->fragment),
              std::make_tuple(url->origin(), url->path, url->query, url->fragment))
        << input;
  }
  EXPECT_GT(accepted, 100);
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

// Where an origin is made, only the standard's own form is read: forms a
// lenient parser would clean up, and that the engine never hands over.
TEST(Url, RefusesAnOriginNotInSerialisedForm) {
  for (const char* text : {"not a url", "http://", "", "https://example.com:443/", "HTTPS://example.com/",
                           "https://Example.com/", "http://0x7f.1/", "http://[0:0:0:0:0:0:0:1]/",
                           " http://a/", "http://a:@b/", "http://@b/", "https:example.com/",
                           "http:\\\\a/", "ht\ttp://a/", "http://a\t.b/", "http://a:80\n80/",
                           "blob:https://Example.com/x", "file://localhost/x", "https://%61.example/",
                           "http://xn--a.com/", "foo://a b/", "foo://a|b/", "https://a\xff/x",
                           "https://example.com/\xc3", "https://example.com/\xed\xa0\x80"})
    EXPECT_FALSE(Url::parse(text)) << text;
}

// Path, query and fragment are read as the standard reads them, whatever
// they hold: none of them keeps a URL out.
TEST(Url, ReadsPathQueryAndFragmentAsTheStandardDoes) {
  struct Case {
    const char* input;
    const char* href;
  };
  const Case cases[] = {
      // As the engine hands them over: written back unchanged.
      {"https://h.example/ui/?q=a|b", "https://h.example/ui/?q=a|b"},
      {"https://h.example/ui/#/d={%22a%22:1}", "https://h.example/ui/#/d={%22a%22:1}"},
      {"https://h.example/ui/?ids=[1]", "https://h.example/ui/?ids=[1]"},
      {"https://h.example/ui/#/a^b", "https://h.example/ui/#/a^b"},
      {"https://h.example/ui/?q=100%", "https://h.example/ui/?q=100%"},
      {"https://h.example/a%/b%zz/[x]|y", "https://h.example/a%/b%zz/[x]|y"},
      {"https://h.example/?a\\b#c\\d", "https://h.example/?a\\b#c\\d"},
      {"https://h.example/#a#b", "https://h.example/#a#b"},
      {"foo://h/?q='x'", "foo://h/?q='x'"},
      {"data:text/html,<p class=\"a\">a b</p>", "data:text/html,<p class=\"a\">a b</p>"},
      {"foo:/.//x", "foo:/.//x"},
      // Any other text: escaped and resolved as the standard does.
      {"https://h.example/ui/?f={\"a\":1}", "https://h.example/ui/?f={%22a%22:1}"},
      {"https://h.example/ui/#/d={\"a\":1}", "https://h.example/ui/#/d={%22a%22:1}"},
      {"https://h.example/a^b`c{d} e", "https://h.example/a%5Eb%60c%7Bd%7D%20e"},
      {"https://h.example/?q='x' <y>", "https://h.example/?q=%27x%27%20%3Cy%3E"},
      {"https://h.example/#a b`c", "https://h.example/#a%20b%60c"},
      {"https://h.example/\xc3\xbc?\xc3\xbc#\xc3\xbc", "https://h.example/%C3%BC?%C3%BC#%C3%BC"},
      {"https://h.example/a/./b/../c/%2e%2E/d", "https://h.example/a/d"},
      {"https://h.example/a\\b\\..\\c", "https://h.example/a/c"},
      {"https://h.example/a\tb\nc ", "https://h.example/abc"},
      {"https://h.example", "https://h.example/"},
      {"https://h.example?x", "https://h.example/?x"},
      {"https://h.example\\x", "https://h.example/x"},
      {"foo://h/a/../b", "foo://h/b"},
      {"foo:/a/..//b", "foo:/.//b"},
      {"file:///C|/a/../../x", "file:///C:/x"},
      {"javascript:alert(1)// ", "javascript:alert(1)//"},
  };
  for (const auto& c : cases) {
    auto url = Url::parse(c.input);
    ASSERT_TRUE(url) << c.input << ": " << url.error();
    EXPECT_EQ(url->href(), c.href) << c.input;
  }
  // The origin comes from the authority alone.
  auto escaped = Url::parse("https://h.example\\@evil.example/");
  ASSERT_TRUE(escaped);
  EXPECT_EQ(escaped->origin(), "https://h.example");
  EXPECT_EQ(escaped->path, "/@evil.example/");
}

// Punycode labels are read where every engine's IDNA tables agree.
TEST(Url, PunycodeHosts) {
  const std::pair<const char*, bool> cases[] = {
      {"http://xn--wgv71a119e.jp/", true},          // 日本語
      {"http://xn--zckzah.xn--zckzah/", true},       // テスト.テスト
      {"http://xn--bcher-kva.de/", true},           // bücher
      {"http://xn--80akhbyknj4f.xn--p1ai/", true},  // испытание.рф
      {"http://xn--n3h.com/", false},               // a symbol: tables differ on it
      {"http://xn--zca.de/", false},                // ß: read differently by older rules
      {"http://xn--a.com/", false},                 // decodes to a control character
      {"http://xn--abc-.com/", false},              // decodes to ASCII alone
      {"http://xn--.com/", false},
      {"http://xn--0.com/", false},
      {"http://xn--mgbh0fb.xn--kgbechtv/", false},  // right-to-left script
  };
  for (const auto& [text, read] : cases) {
    auto url = Url::parse(text);
    EXPECT_EQ(url.has_value(), read) << text;
    if (url) {
      EXPECT_EQ(url->origin() + "/", text);
    }
  }
  EXPECT_EQ(decode_punycode("wgv71a119e"), std::u32string(U"日本語"));
  EXPECT_EQ(decode_punycode("bcher-kva"), std::u32string(U"bücher"));
  EXPECT_FALSE(decode_punycode("99999999999999"));
}

// Non-special hosts keep what the standard keeps, "%" included; their
// origin stays opaque, and only "localhost" is the app pages' host.
TEST(Url, OpaqueHosts) {
  for (const char* text : {"foo://a%2b/", "foo://a%zz/x", "foo://a%/", "foo://A.b_c!$&'()*+,;=~/"}) {
    auto url = Url::parse(text);
    ASSERT_TRUE(url) << text;
    EXPECT_EQ(url->href(), text);
    EXPECT_EQ(url->origin(), "null");
  }
}

}  // namespace
}  // namespace plenovar::platform
