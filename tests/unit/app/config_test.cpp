/*
 * Tests for the startup configuration: the hidden home window spec, the content security policy
 * text, the updater settings, the compiled-in window icon, the combined context and SemVer
 * parsing. Several tests read files under PLENOVAR_TEST_SOURCE_DIR, so compiled values are checked
 * against the sources they come from.
 */
#include "app/config.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "build_settings.h"
#include "platform/text/semver.h"
#include "platform/crypto/minisign.h"

namespace plenovar {
namespace {

TEST(Config, HomeWindowIsHiddenWithItsSizesAndNoDevtools) {
  // The home window starts hidden yet focused and resizable. It shows the app page index.html with
  // devtools off and no init scripts.
  const auto spec = home_window_spec();
  EXPECT_EQ(spec.label, "home");
  EXPECT_EQ(spec.title, "Plenovar \u2014 \u63a5\u7d9a\u8a2d\u5b9a");
  EXPECT_EQ(spec.inner_size.width, 460.0);
  EXPECT_EQ(spec.inner_size.height, 290.0);
  ASSERT_TRUE(spec.min_inner_size);
  EXPECT_EQ(spec.min_inner_size->width, 400.0);
  EXPECT_EQ(spec.min_inner_size->height, 250.0);
  EXPECT_FALSE(spec.visible);
  EXPECT_FALSE(spec.maximized);
  EXPECT_FALSE(spec.always_on_top);
  EXPECT_TRUE(spec.resizable);
  EXPECT_TRUE(spec.focused);
  EXPECT_EQ(spec.webview.label, "home");
  EXPECT_EQ(spec.webview.address.kind, shell::PageAddress::Kind::AppPage);
  EXPECT_EQ(spec.webview.address.url(), "plenovar://localhost/index.html");
  EXPECT_FALSE(spec.webview.devtools);
  EXPECT_TRUE(spec.webview.init_scripts.empty());
}

TEST(Config, ContentSecurityPolicyText) {
  // Scripts and styles may come only from self, and images may also use data URLs. Connections go
  // only to the IPC endpoints, and objects, base URIs and frames are all refused.
  EXPECT_EQ(content_security_policy(),
            "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
            "connect-src ipc: http://ipc.localhost; object-src 'none'; base-uri 'none'; "
            "frame-src 'none'");
}

TEST(Config, UpdaterSettingsInTheirKeyOrder) {
  const std::string expected = std::string(R"({"endpoints":[")") + build::kUpdateOrigin +
                               R"(/latest/{{target}}/{{arch}}"],"pubkey":")" +
                               build::kUpdaterPubkey + R"(","windows":{"installMode":"passive"}})";
  // dump is compared byte for byte, so key order and the literal {{target}} and {{arch}}
  // placeholders must match.
  EXPECT_EQ(updater_settings().dump(), expected);
  // The configured pubkey must also parse as a minisign public key.
  EXPECT_TRUE(platform::parse_minisign_public_key(updater_settings()["pubkey"].get<std::string>()));
}

// The key a release build trusts unless it is given another: a minisign
// public-key file in base64 (untrusted comment with a 16-digit key id, then
// the key line), 152 characters.
TEST(Config, ProductionUpdaterKeyIsAMinisignKeyFile) {
  std::ifstream file(PLENOVAR_TEST_SOURCE_DIR "/CMakeLists.txt");
  const std::string cmake{std::istreambuf_iterator<char>(file), {}};
  // The marker must match the file exactly, including the newline and the four-space indent before
  // the opening quote.
  const std::string marker = "set(PLENOVAR_UPDATER_PUBKEY\n    \"";
  const auto start = cmake.find(marker);
  ASSERT_NE(start, std::string::npos);
  const auto begin = start + marker.size();
  // The key is the text from the end of the marker up to the next double quote.
  const std::string key = cmake.substr(begin, cmake.find('"', begin) - begin);
  EXPECT_EQ(key.size(), 152u);
  EXPECT_TRUE(platform::parse_minisign_public_key(key));
}

TEST(Config, DefaultIconIsTheCompiledIn32By32Image) {
  const auto icon = default_window_icon();
  EXPECT_EQ(icon.width, 32u);
  EXPECT_EQ(icon.height, 32u);
  // 32 x 32 pixels at 4 RGBA bytes each gives 4096 bytes, which must equal the rgba file on disk.
  ASSERT_EQ(icon.rgba.size(), 4096u);
  std::ifstream file(PLENOVAR_TEST_SOURCE_DIR "/icons/window-icon.rgba", std::ios::binary);
  const std::vector<std::uint8_t> on_disk{std::istreambuf_iterator<char>(file), {}};
  EXPECT_TRUE(std::equal(icon.rgba.begin(), icon.rgba.end(), on_disk.begin(), on_disk.end()));
  // Lent, not copied: two contexts see the same pixels.
  EXPECT_EQ(default_window_icon().rgba.data(), icon.rgba.data());
}

TEST(Config, ContextHoldsEveryPart) {
  const auto context = build_context(PageAssets());
  // The context holds a single home window, the same policy text, pages that serve /index.html, 12
  // permission grants and the 4096-byte icon.
  EXPECT_EQ(context.identifier, "jp.plenovar.cloud");
  ASSERT_EQ(context.windows.size(), 1u);
  EXPECT_EQ(context.windows[0].label, "home");
  EXPECT_EQ(context.content_security_policy, content_security_policy());
  ASSERT_TRUE(context.pages);
  EXPECT_TRUE(context.pages->get("/index.html"));
  ASSERT_TRUE(context.permissions);
  EXPECT_EQ(context.permissions->grants.size(), 12u);
  EXPECT_EQ(context.default_icon.rgba.size(), 4096u);
}

TEST(SemVer, ParsesVersionsAndRefusesTheRest) {
  // The pre-release is the part after '-' and the build is the part after '+', split at the first
  // '+'.
  auto full = platform::SemVer::parse("1.20.3-rc.1+build-5.x");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->major, 1u);
  EXPECT_EQ(full->minor, 20u);
  EXPECT_EQ(full->patch, 3u);
  EXPECT_EQ(full->pre_release, "rc.1");
  EXPECT_EQ(full->build, "build-5.x");

  auto plain = platform::SemVer::parse("0.3.26");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->pre_release, "");
  EXPECT_EQ(plain->build, "");

  // Refused: fewer or more than three numeric parts, a leading v or space, leading zeros in a
  // numeric part or a numeric pre-release identifier, an empty pre-release or build, empty
  // identifiers, an underscore, and a part too large to parse.
  for (auto bad : {"", "0.3", "0.3.26.1", "v0.3.26", "00.3.26", "0.03.26", "0.3.26-",
                   "0.3.26+", "0.3.26-rc..1", "0.3.26-01", "0.3.x", " 0.3.26", "0.3.-1",
                   "0.3.99999999999", "0.3.26-r_c"})
    EXPECT_FALSE(platform::SemVer::parse(bad)) << bad;
  EXPECT_TRUE(platform::SemVer::parse("0.3.26+001"));  // build identifiers may lead with 0
}

}  // namespace
}  // namespace plenovar
