/*
 * Tests for the folder and origin helpers, the office-local switch, command-line switches and the
 * smoke-test exit code. data_dir_in takes an environment lookup, so its search order is tested
 * without touching the process. data_dir and office_local_enabled read the real environment, set
 * by ScopedEnv and ScopedNoDataFolder. OFFICE_LOCAL keeps its first answer for the process, so
 * later changes to the file reach office_local_enabled but not OFFICE_LOCAL.
 */
#include "app/folders.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "app/office_local_settings.h"
#include "main/command_line.h"
#include "main/smoke_test.h"
#include "temp_dir.h"

namespace plenovar {
namespace {

using testing::ScopedEnv;
using testing::ScopedNoDataFolder;
using testing::TempDir;

TEST(Folders, CloudOriginIsA72CharacterHttpsOrigin) {
  EXPECT_EQ(CLOUD_ORIGIN.size(), 72u);
  EXPECT_TRUE(CLOUD_ORIGIN.starts_with("https://"));
  EXPECT_FALSE(CLOUD_ORIGIN.ends_with("/"));
  EXPECT_EQ(OFFICE_SERVER_ORIGIN.size(), 21u);
  // home_url_for gives the office server's loopback address when office-local is on, and the cloud
  // origin otherwise.
  EXPECT_EQ(home_url_for(true), "http://127.0.0.1:8768");
  EXPECT_EQ(home_url_for(false), CLOUD_ORIGIN);
}

TEST(Folders, DataDirTakesLocalAppDataThenTheXdgDataHome) {
  using Env = std::map<std::string, std::string>;
  struct Case {
    Env env;
    std::optional<std::string> folder;
  };
  // The search order is LOCALAPPDATA, then an absolute XDG_DATA_HOME, then HOME with .local/share;
  // the app's folder name is added to whichever is found. A relative HOME gives no folder.
  const Case cases[] = {
      {{{"LOCALAPPDATA", "/win/local"}, {"XDG_DATA_HOME", "/xdg"}, {"HOME", "/home/u"}},
       "/win/local/PlenovarCloud"},
      {{{"XDG_DATA_HOME", "/xdg"}, {"HOME", "/home/u"}}, "/xdg/PlenovarCloud"},
      {{{"HOME", "/home/u"}}, "/home/u/.local/share/PlenovarCloud"},
      // Empty counts as unset; a relative XDG_DATA_HOME is ignored.
      {{{"LOCALAPPDATA", ""}, {"XDG_DATA_HOME", ""}, {"HOME", "/home/u"}},
       "/home/u/.local/share/PlenovarCloud"},
      {{{"XDG_DATA_HOME", "rel/data"}, {"HOME", "/home/u"}}, "/home/u/.local/share/PlenovarCloud"},
      {{}, std::nullopt},
      {{{"HOME", "relative"}}, std::nullopt},
      // A value that cannot be read as text ends the search.
      {{{"LOCALAPPDATA", "/bad\xff"}, {"HOME", "/home/u"}}, std::nullopt},
      {{{"XDG_DATA_HOME", "/bad\xff"}, {"HOME", "/home/u"}}, std::nullopt},
      {{{"HOME", "/bad\xff"}}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto lookup = [&](const char* name) -> std::optional<std::string> {
      auto found = c.env.find(name);
      if (found == c.env.end()) return std::nullopt;
      return found->second;
    };
    // A value that is set but is not valid text gives nullopt at once, even when a later variable
    // would have worked.
    auto folder = data_dir_in(lookup);
    std::string shown;
    for (const auto& [name, value] : c.env) shown += name + "=" + value + " ";
    // The presence of a result is compared first, so the value is only read when both sides have
    // one.
    ASSERT_EQ(folder.has_value(), c.folder.has_value()) << shown;
    if (folder) {
      EXPECT_EQ(*folder, *c.folder) << shown;
    }
  }
}

TEST(Folders, DataDirReadsTheProcessEnvironment) {
  {
    ScopedNoDataFolder none;
    ScopedEnv xdg("XDG_DATA_HOME", "/nowhere/xdg");
    // With the variables cleared, XDG_DATA_HOME is used until LOCALAPPDATA is set, and then
    // LOCALAPPDATA wins.
    EXPECT_EQ(data_dir().value(), "/nowhere/xdg/PlenovarCloud");
    ScopedEnv local("LOCALAPPDATA", "/nowhere/local");
    EXPECT_EQ(data_dir().value(), "/nowhere/local/PlenovarCloud");
  }
  ScopedNoDataFolder none;
  // With no variable set, data_dir fails with its message, data_dir_opt is empty, and office-local
  // reads as off.
  EXPECT_EQ(data_dir().error(), "Windows環境を確認できません");
  EXPECT_FALSE(data_dir_opt());
  EXPECT_FALSE(office_local_enabled());
}

TEST(Folders, OfficeLocalOnlyForEnabledTrue) {
  struct Case {
    const char* document;
    bool enabled;
  };
  // Only a JSON object whose enabled is exactly true counts. Strings, numbers, null, arrays,
  // trailing text and a leading BOM are refused, but surrounding whitespace and extra keys are
  // allowed.
  const Case cases[] = {
      {R"({"enabled": true})", true},
      {R"( {"enabled":true,"other":1} )", true},
      {R"({"enabled": "true"})", false},
      {R"({"enabled": 1})", false},
      {R"({"enabled": false})", false},
      {R"({"enabled": null})", false},
      {R"([true])", false},
      {R"({})", false},
      {"", false},
      {R"({"enabled": true} x)", false},
      {"\xEF\xBB\xBF{\"enabled\": true}", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(office_local_document_enabled(c.document), c.enabled) << c.document;

  TempDir dir;
  ScopedEnv env("LOCALAPPDATA", dir.path().c_str());
  // office_local_enabled reads office-local.json in the data folder and is off while that file is
  // missing.
  EXPECT_FALSE(office_local_enabled()) << "no file";
  dir.write("PlenovarCloud/office-local.json", R"({"enabled": true})");
  EXPECT_TRUE(office_local_enabled());
}

TEST(Folders, OfficeLocalIsReadOncePerProcess) {
  TempDir dir;
  ScopedEnv env("LOCALAPPDATA", dir.path().c_str());
  const bool first = OFFICE_LOCAL();
  // The file is rewritten to say the opposite of the first answer, so the test holds whichever
  // value was cached earlier in the process.
  dir.write("PlenovarCloud/office-local.json", first ? R"({"enabled": false})" : R"({"enabled": true})");
  ASSERT_NE(office_local_enabled(), first) << "the file now says the opposite";
  EXPECT_EQ(OFFICE_LOCAL(), first);
  // home_url follows the cached OFFICE_LOCAL value, not the rewritten file.
  EXPECT_EQ(home_url(), home_url_for(first));
}

TEST(CommandLine, SwitchesMatchWholeArgumentsOnly) {
  char prog[] = "/opt/plenovar/plenovar-cloud";
  char smoke[] = "--smoke-test";
  char upper[] = "--Smoke-Test";
  char with_value[] = "--smoke-test=1";
  char prepare[] = "--prepare-runtime";
  std::vector<char*> argv = {prog, upper, with_value};
  // has_switch compares whole arguments, case included, so --Smoke-Test and --smoke-test=1 do not
  // match.
  EXPECT_FALSE(has_switch(argv, kSmokeTestSwitch));
  argv = {prog, prepare, smoke};
  EXPECT_TRUE(has_switch(argv, kSmokeTestSwitch));
  EXPECT_TRUE(has_switch(argv, kPrepareRuntimeSwitch));
  EXPECT_FALSE(has_switch(argv, kCheckForUpdatesSwitch));
  // Every entry is checked, the first one included.
  argv = {smoke};  // the program's own path is compared too
  EXPECT_TRUE(has_switch(argv, kSmokeTestSwitch));
}

TEST(SmokeTest, NeedsTheLauncherAsAFile) {
  TempDir dir;
  // The result is exit 2 while kit/launcher.py is missing or is a folder, and 0 once it is a
  // regular file, even an empty one.
  EXPECT_EQ(smoke_test_exit_code(dir.path()), 2);
  dir.mkdir("kit/launcher.py");
  EXPECT_EQ(smoke_test_exit_code(dir.path()), 2);
  TempDir other;
  other.write("kit/launcher.py", "");
  EXPECT_EQ(smoke_test_exit_code(other.path()), 0);
}

}  // namespace
}  // namespace plenovar
