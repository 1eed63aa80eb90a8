/*
 * Tests for the AI page helpers: the date check, the page and embed addresses built from a date
 * and a session, the check that decides whether a URL is the local AI page root, the injected
 * date-message and bridge scripts, and the window and panel specs. The page-load hooks are checked
 * against a FakeApp whose managed states are registered first, because the hooks write the
 * shows_local_page flag of the AiPage or InlinePage state. The spec tests then drive those hooks
 * through each spec's own on_page_load callback, to show that each view writes only its own flag.
 */
#include "ai/ai_views.h"

#include <gtest/gtest.h>

#include "app/folders.h"
#include "app/managed_states.h"
#include "fake_shell.h"
#include "platform/fs/files.h"
#include "platform/net/url.h"

namespace plenovar {
namespace {

using shell::PageLoadEvent;

TEST(AiViews, DateTest) {
  // The check is about shape only: four digits, a dash, two digits, a dash and two digits. So
  // out-of-range values such as 2025-13-45 pass, while full-width digits, a missing leading zero,
  // an extra digit or a leading space fail.
  for (const char* good : {"2025-01-31", "2025-13-45", "0000-00-00"}) EXPECT_TRUE(passes_date_test(good)) << good;
  for (const char* bad : {"2025-4-01", "2025-04-1", "2025/04/01", "2025-04-011", "", "２０２５-04-01",
                          "2025-0a-01", "20250-4-01", " 2025-04-0"})
    EXPECT_FALSE(passes_date_test(bad)) << bad;
}

TEST(AiViews, AddressesCarryDateSessionAndPanelMark) {
  // The date and session go in the fragment, not the query, so the path stays "/" and the page
  // still counts as its origin's root.
  auto page = platform::Url::parse(ai_page_url("2025-04-01", "123"));
  ASSERT_TRUE(page);
  EXPECT_EQ(page->origin(), "http://127.0.0.1:8767");
  EXPECT_EQ(page->path, "/");
  EXPECT_EQ(page->fragment, "date=2025-04-01&session=123");
  // The inline panel's address is the same as the page address, with embedded=1 added at the end
  // of the fragment.
  EXPECT_EQ(inline_embed_url("2025-04-01", "9"), "http://127.0.0.1:8767/#date=2025-04-01&session=9&embedded=1");
}

TEST(AiViews, SessionIsADecimalNanosecondCount) {
  auto first = new_session();
  ASSERT_FALSE(first.empty());
  // The session must be all decimal digits with no leading zero, so it reads as a positive count.
  EXPECT_EQ(first.find_first_not_of("0123456789"), std::string::npos);
  EXPECT_NE(first.front(), '0');
  EXPECT_GE(first.size(), 19u) << "nanoseconds since 1970 have at least 19 digits today";
}

TEST(AiViews, LocalAiPageIsTheRootOfItsOrigin) {
  const std::pair<const char*, bool> cases[] = {
      {"http://127.0.0.1:8767/", true},
      {"http://127.0.0.1:8767", true},  // read as the standard reads it: path "/"
      {"http://127.0.0.1:8767/?q=1#date=2025-04-01&session=1", true},
      {"http://127.0.0.1:8767/?ids=[1]&q=100%#/a^b|c&session=1", true},
      {"http://127.0.0.1:8767/./chat/..", true},
      {"http://127.0.0.1:8767/chat?x=/", false},
      {"https://127.0.0.1:8767/", false},
      {"http://localhost:8767/", false},
      {"http://127.0.0.1:8767/chat", false},
      {"http://127.0.0.1:8768/", false},
      {"http://127.0.0.1/", false},
      {"about:blank", false},
      {"not a url", false},
  };
  for (auto [url, local] : cases) {
    // Both functions must give the same answer for every case.
    EXPECT_EQ(is_local_ai_page(url), local) << url;
    EXPECT_EQ(allow_local_ai_page(url), local) << url;
  }
}

TEST(AiViews, DateMessageIsTheExactScript) {
  // The origin and the date are written as double-quoted strings inside a synthetic message event
  // that is dispatched on the page's own window, with source set to that window.
  EXPECT_EQ(date_message("http://127.0.0.1:8768", "2025-04-01"),
            "window.dispatchEvent(new MessageEvent('message',{source:window,origin:"
            "\"http://127.0.0.1:8768\",data:{type:'plenovar-ai-context',date:\"2025-04-01\"}}))");
}

TEST(AiViews, BridgeScriptIsTheUiFileWithTheHomeUrl) {
  auto stored = platform::read_file(std::filesystem::path(PLENOVAR_TEST_SOURCE_DIR) / "ui" / "local-ai-bridge.js").value();
  // The bridge script for the cloud origin must equal the stored ui file byte for byte, including
  // its CRLF ending.
  ASSERT_TRUE(stored.ends_with("\r\n"));
  EXPECT_EQ(ai_bridge_script(CLOUD_ORIGIN), stored);
  auto office = ai_bridge_script("http://127.0.0.1:8768");
  // For any other home origin, the HOME_ORIGIN line carries that origin and the cloud origin
  // appears nowhere in the script.
  EXPECT_EQ(office.find(CLOUD_ORIGIN), std::string::npos);
  EXPECT_NE(office.find("var HOME_ORIGIN = 'http://127.0.0.1:8768';"), std::string::npos);
}

TEST(AiViews, PageLoadHooksFollowTheLastLoad) {
  testing::FakeApp app;
  register_managed_states(app.managed());
  // flag reads the AiPage state under its lock on each call, so each check sees the latest write.
  auto flag = [&] { return *app.state<AiPage>().shows_local_page.lock(); };
  const std::string local = "http://127.0.0.1:8767/#date=2025-04-01&session=1";
  on_ai_page_load(app, PageLoadEvent::Finished, local);
  EXPECT_TRUE(flag());
  on_ai_page_load(app, PageLoadEvent::Started, local);
  // A Started event clears the flag even for the local URL: only a finished load of the local root
  // sets it.
  EXPECT_FALSE(flag());
  on_ai_page_load(app, PageLoadEvent::Finished, "http://127.0.0.1:8767/chat");
  // A finished load of a non-root path leaves the flag false.
  EXPECT_FALSE(flag());

  on_inline_page_load(app, PageLoadEvent::Finished, local);
  EXPECT_TRUE(*app.state<InlinePage>().shows_local_page.lock());
  // A poisoned flag keeps its value.
  app.state<InlinePage>().shows_local_page.poison();
  on_inline_page_load(app, PageLoadEvent::Started, local);
  // After the poison, the Started event writes nothing, so the true from the earlier Finished load
  // remains.
  EXPECT_TRUE(*app.state<InlinePage>().shows_local_page.lock());
}

TEST(AiViews, WindowAndPanelSettings) {
  testing::FakeApp app;
  register_managed_states(app.managed());
  // The window's bridge script follows the given home origin, and its address comes from
  // ai_page_url with a fresh session.
  auto window = ai_window_spec(app, "http://127.0.0.1:8768", "2025-04-01");
  EXPECT_EQ(window.label, "ai");
  EXPECT_EQ(window.title, "PlenovarAI");
  EXPECT_EQ(window.inner_size.width, 1060);
  EXPECT_EQ(window.inner_size.height, 820);
  ASSERT_TRUE(window.min_inner_size);
  EXPECT_EQ(window.min_inner_size->width, 360);
  EXPECT_EQ(window.min_inner_size->height, 500);
  EXPECT_TRUE(window.visible);
  EXPECT_FALSE(window.webview.devtools);
  // The session differs on each call, so only the prefix up to session= is compared.
  EXPECT_TRUE(window.webview.address.value.starts_with("http://127.0.0.1:8767/#date=2025-04-01&session="));
  EXPECT_EQ(window.webview.address.kind, shell::PageAddress::Kind::External);
  EXPECT_EQ(window.webview.init_scripts, std::vector<std::string>{ai_bridge_script("http://127.0.0.1:8768")});
  EXPECT_TRUE(window.webview.navigation_guard("http://127.0.0.1:8767/?x#y"));
  EXPECT_FALSE(window.webview.navigation_guard("http://127.0.0.1:8767/other"));

  auto panel = inline_panel_spec(app, CLOUD_ORIGIN, "2025-04-01");
  EXPECT_EQ(panel.webview.label, "ai-inline");
  EXPECT_TRUE(panel.webview.address.value.ends_with("&embedded=1"));
  EXPECT_EQ(panel.bounds.width, 480);
  EXPECT_EQ(panel.bounds.height, 800);
  EXPECT_EQ(panel.webview.init_scripts, std::vector<std::string>{ai_bridge_script(CLOUD_ORIGIN)});
  // The panel is built for the cloud origin, yet its guard refuses any URL outside the local AI
  // root.
  EXPECT_FALSE(panel.webview.navigation_guard("https://example.org/"));

  // The hooks are wired to their own flags.
  testing::FakeWebview view("ai-inline", "cloud", panel.webview);
  // The same fake view is passed to both hooks; each hook writes the flag of the state its spec
  // was built for, whatever the view.
  panel.webview.on_page_load(view, PageLoadEvent::Finished, "http://127.0.0.1:8767/");
  EXPECT_TRUE(*app.state<InlinePage>().shows_local_page.lock());
  EXPECT_FALSE(*app.state<AiPage>().shows_local_page.lock());
  window.webview.on_page_load(view, PageLoadEvent::Finished, "http://127.0.0.1:8767/");
  EXPECT_TRUE(*app.state<AiPage>().shows_local_page.lock());
}

}  // namespace
}  // namespace plenovar
