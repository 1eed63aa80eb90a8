/*
 * Checks the cloud window against fixtures. The init script must equal the four UI script files
 * joined in a fixed order, with their placeholders filled in. A table of home origin, URL and
 * verdict drives the navigation rule. The built window's spec is compared field by field. The
 * expected script is rebuilt from the source files on each run, so editing a script file keeps the
 * test passing as long as the joining rule still holds.
 */
#include "cloud/cloud_window.h"

#include <gtest/gtest.h>

#include "app/folders.h"
#include "desktop_harness.h"
#include "platform/fs/files.h"

namespace plenovar {
namespace {

using testing::DesktopHarness;

// kCloud comes from the CLOUD_ORIGIN build define. kOffice is the local office server, used as the
// second home origin.
const std::string kCloud = std::string(CLOUD_ORIGIN);
const std::string kOffice = "http://127.0.0.1:8768";

std::string ui_file(const char* name) {
  // value() throws if the read fails, so a missing UI file fails the test instead of comparing
  // against empty text.
  return platform::read_file(std::filesystem::path(PLENOVAR_TEST_SOURCE_DIR) / "ui" / name).value();
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  // The search resumes after the inserted text, so a replacement that contains `from` is not
  // scanned again. For example, replacing "a" with "aa" in "aa" gives "aaaa" and then stops.
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

TEST(CloudInitScript, JoinsTheUiFilesByteForByte) {
  auto auth = ui_file("cloud-auth.js");
  auto desktop = ui_file("cloud-desktop.js");
  auto ai_bridge = ui_file("cloud-ai-bridge.js");
  auto inline_entry = ui_file("cloud-inline.js");
  // With the single "\n" joiners used below, these CRLF endings are what put "\r\n\n" into the
  // script, which is checked later.
  ASSERT_TRUE(auth.ends_with("\r\n"));
  ASSERT_TRUE(desktop.ends_with("\r\n"));
  ASSERT_TRUE(ai_bridge.ends_with("\r\n"));
  ASSERT_TRUE(inline_entry.ends_with("\r\n"));
  // These asserts prove that the placeholders and the cloud origin are really in the files. That
  // gives the later checks for their absence some meaning.
  ASSERT_NE(ai_bridge.find("'" + kCloud + "'"), std::string::npos);
  ASSERT_NE(inline_entry.find(kCloud), std::string::npos);
  ASSERT_NE(auth.find("__ORIGIN__"), std::string::npos);
  ASSERT_NE(auth.find("__TOKEN__"), std::string::npos);
  ASSERT_NE(desktop.find(kCloud), std::string::npos);

  // For kCloud the final origin replacement changes nothing. For kOffice it rewrites every cloud
  // origin in all four files to the office origin.
  for (const auto& home : {kCloud, kOffice}) {
    // The expected text is a flag line, then the auth file with __ORIGIN__ set to the quoted home
    // and __TOKEN__ set to an empty quoted string, then the other three files, each after a lone
    // "\n".
    std::string expected = "window.PlenovarNativeKaipoke = true;\n" +
                           replaced(replaced(auth, "__ORIGIN__", "\"" + home + "\""), "__TOKEN__", "\"\"") +
                           "\n" + desktop + "\n" + ai_bridge + "\n" + inline_entry;
    expected = replaced(expected, kCloud, home);
    auto script = cloud_init_script(home);
    EXPECT_EQ(script, expected) << home;
    EXPECT_NE(script.find("\r\n\n"), std::string::npos);
    EXPECT_EQ(script.find("__ORIGIN__"), std::string::npos);
  }
  auto office = cloud_init_script(kOffice);
  // The office script keeps no trace of the cloud origin. Both the double-quoted ORIGIN and the
  // single-quoted HOME_ORIGIN carry the office origin.
  EXPECT_EQ(office.find(kCloud), std::string::npos);
  EXPECT_NE(office.find("var ORIGIN = \"http://127.0.0.1:8768\";"), std::string::npos);
  EXPECT_NE(office.find("var HOME_ORIGIN = 'http://127.0.0.1:8768';"), std::string::npos);
}

TEST(CloudNavigation, Rules) {
  struct Case {
    std::string home;
    std::string url;
    bool allowed;
  };
  const Case cases[] = {
      {kCloud, kCloud + "/ui/#/month", true},
      {kCloud, kCloud + "/", true},
      {kCloud, kCloud + "/any/path?q=1#frag", true},
      // Not as the engine writes them (no path; the default port written):
      // such a text is not read, so it is refused.
      {kCloud, kCloud, true},  // read as the standard reads it: path "/"
      {kCloud, kCloud + "/ui/?q=a|b#/d={\"a\":1}", true},
      {kCloud, kCloud + "/ui/?ids=[1]&q=100%#/a^b", true},
      {kCloud, kCloud + ":443/ui/", false},
      {kCloud, kCloud + ":8443/ui/", false},
      {kCloud, "http://" + kCloud.substr(8) + "/ui/", false},
      {kCloud, "http://127.0.0.1:8768/ui/", false},
      {kOffice, "http://127.0.0.1:8768/ui/#/month", true},
      {kOffice, "http://127.0.0.1:8769/ui/", false},
      {kOffice, "http://127.0.0.1/ui/", false},
      {kOffice, kCloud + "/ui/", false},
      {kCloud, "http://127.0.0.1:8766/bridge", true},
      {kOffice, "http://127.0.0.1:8766/bridge", true},
      {kCloud, "http://127.0.0.1:8766/bridge?", false},
      {kCloud, "http://127.0.0.1:8766/bridge?x=1", false},
      {kCloud, "http://127.0.0.1:8766/bridge#", false},
      {kCloud, "http://127.0.0.1:8766/bridge#top", false},
      {kCloud, "http://127.0.0.1:8766/bridge/", false},
      {kCloud, "https://127.0.0.1:8766/bridge", false},
      {kCloud, "http://localhost:8766/bridge", false},
      {kCloud, "http://user@127.0.0.1:8766/bridge", false},
      {kCloud, "http://:pw@127.0.0.1:8766/bridge", false},
      {kCloud, "http://127.0.0.1/bridge", false},
      {kCloud, "about:blank", false},
      {kCloud, "data:text/html,hi", false},
      {kCloud, "not a url", false},
  };
  // The message prints the home and the URL so a failing row can be identified.
  for (const auto& c : cases) EXPECT_EQ(allow_cloud_navigation(c.home, c.url), c.allowed) << c.home << " " << c.url;
}

TEST(CloudWindow, BuiltWithItsSettings) {
  // Office-local mode, so the address, the init script and the guard must all follow kOffice
  // rather than the cloud origin.
  DesktopHarness h(/*office_local=*/true);
  ASSERT_TRUE(build_cloud_window(h.app, h.services));
  const auto& spec = h.app.fake_window("cloud")->spec();
  EXPECT_EQ(spec.label, "cloud");
  EXPECT_EQ(spec.title, "Plenovar \u2014 本番 月間予定");
  EXPECT_EQ(spec.inner_size.width, 1380);
  EXPECT_EQ(spec.inner_size.height, 900);
  EXPECT_TRUE(spec.maximized);
  EXPECT_TRUE(spec.visible);
  EXPECT_FALSE(spec.webview.devtools);
  EXPECT_EQ(spec.webview.address.kind, shell::PageAddress::Kind::External);
  EXPECT_EQ(spec.webview.address.value, kOffice + "/ui/#/month");
  // Exactly one init script, equal to what cloud_init_script gives for the same home.
  EXPECT_EQ(spec.webview.init_scripts, std::vector<std::string>{cloud_init_script(kOffice)});
  // ASSERT stops the test here when no guard is set, so the calls below never invoke an empty
  // std::function.
  ASSERT_TRUE(spec.webview.navigation_guard);
  EXPECT_TRUE(spec.webview.navigation_guard(kOffice + "/ui/"));
  EXPECT_FALSE(spec.webview.navigation_guard(kCloud + "/ui/"));
}

}  // namespace
}  // namespace plenovar
