/*
 * Tests the command permission table and the matching rules it rests on. The main test crosses
 * every command with every caller (a window label and a webview label) and every page URL, then
 * compares shell::admits with membership in the "caller@page" keys built by cross and join.
 * Further tests refuse unknown command names and labels shown on the wrong page, and pin each
 * grant's origin, label kind and order. The last tests cover the pieces on their own: UrlPattern
 * parsing and matching, the check for the app's own page origin, and glob matching.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/config.h"
#include "app/folders.h"
#include "platform/net/url.h"
#include "shell/glob.h"
#include "shell/permissions.h"

namespace plenovar {
namespace {

using shell::CallerPage;

// One caller: name forms the left side of each key; window and webview are the labels handed to
// CallerPage, which takes the webview before the window.
struct Caller {
  const char* name;
  const char* window;
  const char* webview;
};

// "ai-inline" is a webview inside the window "cloud".
const Caller kCallers[] = {
    {"home", "home", "home"},         {"cloud", "cloud", "cloud"},
    {"ai", "ai", "ai"},               {"ai-inline", "cloud", "ai-inline"},
    {"approval", "approval", "approval"}, {"runtime", "runtime", "runtime"},
    {"updates", "updates", "updates"},
};

// Host of the cloud origin, used to build the same host on another port or scheme; the parse
// result is dereferenced, so CLOUD_ORIGIN must be a URL that parses.
std::string cloud_host() { return platform::Url::parse(std::string(CLOUD_ORIGIN) + "/")->host; }

// Named page URLs. The last two share the cloud host but differ in port or scheme, so they must
// match no cloud grant.
std::map<std::string, std::string> pages() {
  return {
      {"local", "plenovar://localhost/index.html"},
      {"cloud", std::string(CLOUD_ORIGIN) + "/ui/?view=month#/schedule"},
      {"office", "http://127.0.0.1:8768/ui/#/month"},
      // The AI page always carries its date and session in the fragment.
      {"ai-root", "http://127.0.0.1:8767/#date=2026-01-05&session=1767571200000000000"},
      {"ai-other", "http://127.0.0.1:8767/settings.html?x=1"},
      {"bridge", "http://127.0.0.1:8766/bridge"},
      {"foreign", "https://example.com/"},
      {"cloud-port", "https://" + cloud_host() + ":8443/"},
      {"cloud-http", "http://" + cloud_host() + "/"},
  };
}

// Pairs every caller with every page as "caller@page"; for example cross({"cloud", "ai-inline"},
// {"cloud", "office"}) gives four keys: cloud@cloud, cloud@office, ai-inline@cloud and
// ai-inline@office.
std::set<std::string> cross(std::initializer_list<const char*> callers,
                            std::initializer_list<const char*> page_names) {
  std::set<std::string> out;
  for (auto caller : callers)
    for (auto page : page_names) out.insert(std::string(caller) + "@" + page);
  return out;
}

// Union of two key sets; a is taken by value, so the caller's own set is left as it was.
std::set<std::string> join(std::set<std::string> a, const std::set<std::string>& b) {
  a.insert(b.begin(), b.end());
  return a;
}

TEST(PermissionTable, AdmitsExactlyTheGrantedCallersAndPages) {
  // ai-inline reaches the cloud side through its window "cloud" and the AI side through its own
  // webview label, which is why it appears in both sets.
  const auto cloud_side = cross({"cloud", "ai-inline"}, {"cloud", "office"});
  const auto ai_side = cross({"ai", "ai-inline"}, {"ai-root", "ai-other"});
  // Every (caller@page) that may call each command; everything else is refused.
  const std::map<std::string, std::set<std::string>> admitted = {
      {"action", cross({"home"}, {"local"})},
      {"approval_command", cross({"approval"}, {"local"})},
      {"runtime_command", cross({"runtime"}, {"local"})},
      {"update_command", cross({"updates"}, {"local"})},
      {"ai_reply", cloud_side},
      {"desktop_action", cloud_side},
      {"desktop_token", cloud_side},
      {"kaipoke_request", cloud_side},
      {"open_ai", cloud_side},
      {"ai_request", ai_side},
      {"resize_inline", ai_side},
      {"inline_ai", join(ai_side, cloud_side)},
  };
  const auto table = permission_table();
  // Exactly twelve commands carry grants, the same twelve that are keys of admitted.
  ASSERT_EQ(table.grants.size(), 12u);
  for (const auto& [command, expected] : admitted) {
    for (const auto& caller : kCallers) {
      for (const auto& [page, url] : pages()) {
        const std::string key = std::string(caller.name) + "@" + page;
        CallerPage call{command, caller.webview, caller.window, url};
        // Each of the 12 × 7 × 9 = 756 combinations must be admitted exactly when its key is in
        // the expected set.
        EXPECT_EQ(shell::admits(table, call), expected.contains(key)) << command << " " << key;
      }
    }
  }
}

TEST(PermissionTable, RefusesNamesOutsideTheTwelveEverywhere) {
  const auto table = permission_table();
  // Near-misses in case, spacing or punctuation, an empty name and plugin-style names must fail
  // for every caller on every page, since only listed names are granted.
  const char* names[] = {"Action", "action ", "desktop-token", "", "plugin:window|close",
                         "plugin:updater|check", "plugin:app|version", "plugin:webview|create_webview"};
  for (auto name : names)
    for (const auto& caller : kCallers)
      for (const auto& [page, url] : pages())
        EXPECT_FALSE(shell::admits(table, {name, caller.webview, caller.window, url}))
            << name << " " << caller.name << "@" << page;
}

TEST(PermissionTable, CloudLabelOutsideItsPlaceIsRefused) {
  const auto table = permission_table();
  const std::string cloud = std::string(CLOUD_ORIGIN) + "/";
  // The cloud page in the window "ai" reaches no AI command, and an unknown
  // window showing the cloud page reaches no cloud command.
  EXPECT_FALSE(shell::admits(table, {"ai_request", "ai", "ai", cloud}));
  // A window label that no grant names gets nothing, even on the cloud page.
  EXPECT_FALSE(shell::admits(table, {"desktop_token", "other", "other", cloud}));
  // A local page labelled "cloud" is not the cloud page.
  EXPECT_FALSE(shell::admits(table, {"desktop_token", "cloud", "cloud", "plenovar://localhost/index.html"}));
  // A remote page labelled "home" is not the home page.
  EXPECT_FALSE(shell::admits(table, {"action", "home", "home", cloud}));
  // Plain http on localhost is not the app's own scheme, so the local grant does not apply to it.
  EXPECT_FALSE(shell::admits(table, {"action", "home", "home", "http://localhost/index.html"}));
}

TEST(PermissionTable, GrantShapes) {
  const auto table = permission_table();
  // Each grant as "<context> window|webview <labels>", in the table's order.
  auto describe = [](const shell::CommandGrant& grant) {
    // A grant with no remote pattern applies to the app's local pages.
    std::string context = "local";
    if (grant.remote) {
      context = grant.remote->scheme + "://" + grant.remote->host +
                (grant.remote->port ? ":" + std::to_string(*grant.remote->port) : "");
    }
    // Each grant names labels of one kind only, windows or webviews, never both and never neither.
    EXPECT_TRUE(grant.window_labels.empty() != grant.webview_labels.empty());
    std::string out = context + (grant.window_labels.empty() ? " webview" : " window");
    for (const auto& label : grant.window_labels) out += " " + label;
    for (const auto& label : grant.webview_labels) out += " " + label;
    return out;
  };
  // The cloud origin carries no explicit port, so its description has none.
  const std::string cloud = "https://" + cloud_host() + " window cloud";
  const std::string office = "http://127.0.0.1:8768 window cloud";
  const std::string ai = "http://127.0.0.1:8767 webview ai ai-inline";
  // Vectors compare in order, so the table must also hold each command's grants in this order.
  const std::map<std::string, std::vector<std::string>> expected = {
      {"action", {"local window home"}},
      {"approval_command", {"local window approval"}},
      {"runtime_command", {"local window runtime"}},
      {"update_command", {"local window updates"}},
      {"ai_reply", {cloud, office}},
      {"desktop_action", {cloud, office}},
      {"desktop_token", {cloud, office}},
      {"kaipoke_request", {cloud, office}},
      {"open_ai", {cloud, office}},
      {"ai_request", {ai}},
      {"resize_inline", {ai}},
      {"inline_ai", {ai, cloud, office}},
  };
  std::map<std::string, std::vector<std::string>> actual;
  for (const auto& [command, grants] : table.grants)
    for (const auto& grant : grants) actual[command].push_back(describe(grant));
  EXPECT_EQ(actual, expected);
}

TEST(UrlPattern, EmptyPartsAndABarePathBecomeWildcards) {
  auto local_ai = shell::UrlPattern::parse("http://127.0.0.1:8767/");
  ASSERT_TRUE(local_ai);
  // A path of just "/" and the absent query and fragment all become "*", which matches anything.
  EXPECT_EQ(local_ai->path, "*");
  EXPECT_EQ(local_ai->query, "*");
  EXPECT_EQ(local_ai->fragment, "*");
  EXPECT_EQ(local_ai->port, 8767);
  EXPECT_TRUE(local_ai->matches("http://127.0.0.1:8767/"));
  EXPECT_TRUE(local_ai->matches("http://127.0.0.1:8767/deep/page.html?q#f"));
  EXPECT_FALSE(local_ai->matches("http://127.0.0.1:8768/"));
  EXPECT_FALSE(local_ai->matches("http://127.0.0.1/"));
  EXPECT_FALSE(local_ai->matches("https://127.0.0.1:8767/"));
  EXPECT_FALSE(local_ai->matches("http://localhost:8767/"));

  auto cloud = shell::UrlPattern::parse(std::string(CLOUD_ORIGIN) + "/*");
  ASSERT_TRUE(cloud);
  EXPECT_EQ(cloud->path, "/*");
  EXPECT_FALSE(cloud->port);
  EXPECT_TRUE(cloud->matches(std::string(CLOUD_ORIGIN) + "/"));
  // Whatever the path, query and fragment hold, as the standard reads them
  // (a missing path is "/").
  EXPECT_TRUE(cloud->matches(std::string(CLOUD_ORIGIN)));
  EXPECT_TRUE(local_ai->matches("http://127.0.0.1:8767"));
  // Characters such as |, braces, quotes, ^ and % in the query or fragment do not stop a match.
  EXPECT_TRUE(cloud->matches(std::string(CLOUD_ORIGIN) + "/ui/?q=a|b#/d={\"a\":1}"));
  EXPECT_TRUE(local_ai->matches("http://127.0.0.1:8767/?ids=[1]#/a^b%"));
  // A host or port not in the standard's serialised form is not read and
  // matches nothing.
  EXPECT_FALSE(cloud->matches(std::string(CLOUD_ORIGIN) + ":443/x"));
  // The host is matched exactly, not by suffix, so a subdomain of the cloud host is refused.
  EXPECT_FALSE(cloud->matches("https://sub." + cloud_host() + "/"));

  // Text with no scheme, and a URL with an empty host, give no pattern.
  EXPECT_FALSE(shell::UrlPattern::parse("not a pattern"));
  EXPECT_FALSE(shell::UrlPattern::parse("http:///nohost"));
}

// Only the origin this backend serves the pages at: the same name on a port
// of its own, or with user info, is anybody's page (GLib resolves every
// ".localhost" name to this machine, where any program may serve it).
TEST(AppPageUrl, ExactlyTheOriginTheBackendServes) {
  const std::pair<const char*, bool> cases[] = {
      {"plenovar://localhost/index.html", true},
      {"plenovar://localhost/some/path?q=a|b#/d={\"a\":1}", true},
      {"plenovar://localhost", true},
      {"plenovar://localhost:9000/some/path?q#f", false},
      {"plenovar://localhost:1234/", false},
      {"plenovar://user@localhost/index.html", false},
      {"plenovar://user:pw@localhost/index.html", false},
      {"http://plenovar.localhost/index.html", false},
      {"http://plenovar.localhost:8080/", false},
      {"http://user@plenovar.localhost:8080/", false},
      {"https://plenovar.localhost/index.html", false},
      {"plenovar://127.0.0.1/index.html", false},
      {"http://localhost/index.html", false},
      {"http://127.0.0.1:8768/", false},
      {"about:blank", false},
      {"not a url", false},
  };
  // Admitted only with scheme plenovar, host localhost, no port and no user info; path, query and
  // fragment may be anything, and a string that does not parse is refused.
  for (const auto& [url, local] : cases) EXPECT_EQ(shell::is_app_page_url(url), local) << url;
}

TEST(Glob, StarsAndQuestionMarks) {
  const std::tuple<const char*, const char*, bool> cases[] = {
      {"home", "home", true},       {"home", "homes", false},   {"home", "hom", false},
      {"ai*", "ai-inline", true},   {"*", "", true},            {"?", "", false},
      {"a?c", "abc", true},         {"*a", "*ba", true},        {"a*b*c", "aXbYbZc", true},
      {"/*", "/ui/x", true},        {"/*", "", false},          {"*.html", "x.htm", false},
  };
  for (const auto& [pattern, text, matches] : cases)
    EXPECT_EQ(shell::glob_matches(pattern, text), matches) << pattern << " ~ " << text;
}

}  // namespace
}  // namespace plenovar
