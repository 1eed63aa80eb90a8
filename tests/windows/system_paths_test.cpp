// The three things that compiled for Windows and were wrong there: the
// install folder, UTF-8 text turned into a path, and non-ASCII environment
// variables. Run under Wine by scripts/windows-tests.sh.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "app/folders.h"
#include "platform/fs/env.h"
#include "platform/fs/files.h"
#include "platform/fs/folder_listing.h"
#include "platform/fs/outside_files.h"
#include "platform/fs/system_paths.h"
#include "temp_dir.h"

namespace plenovar {
namespace {

namespace fs = std::filesystem;

// "田中" (Tanaka) in UTF-8 and UTF-16.
const std::string kTanaka = "\xE7\x94\xB0\xE4\xB8\xAD";
const std::wstring kTanakaWide = L"\u7530\u4E2D";

TEST(WindowsPaths, TheExecutableAndItsFolderComeFromTheModuleName) {
  auto exe = platform::executable_path();
  ASSERT_TRUE(exe) << exe.error();
  EXPECT_EQ(exe->filename(), "windows_tests.exe");
  EXPECT_TRUE(exe->is_absolute());
  auto dir = install_dir();
  ASSERT_TRUE(dir) << dir.error();
  EXPECT_EQ(*dir, exe->parent_path());
}

TEST(WindowsPaths, UnicodeTextAndPathsConvertWithoutTheCodePage) {
  const std::string text = "C:\\Users\\" + kTanaka + "\\AppData\\Local";
  fs::path path = platform::path_from_utf8(text);
  EXPECT_EQ(path.wstring(), L"C:\\Users\\" + kTanakaWide + L"\\AppData\\Local");
  EXPECT_EQ(platform::path_to_utf8(path), text);
  EXPECT_EQ(platform::path_to_utf8(path / "PlenovarCloud"), text + "\\PlenovarCloud");
}

TEST(WindowsPaths, AFileUnderANonAsciiFolderIsFoundByItsUtf8Name) {
  testing::TempDir dir;
  auto file = dir.write(kTanaka + "/" + kTanaka + ".json", "{}");
  EXPECT_EQ(file.filename().wstring(), kTanakaWide + L".json");
  std::vector<std::string> names;
  ASSERT_TRUE(platform::visit_folder(dir.path() / kTanakaWide,
                                     [&](const platform::ListedEntry& entry) { names.emplace_back(entry.name()); }));
  EXPECT_EQ(names, std::vector<std::string>{kTanaka + ".json"});
  EXPECT_EQ(platform::read_outside_file(platform::path_from_utf8(platform::path_to_utf8(file)), 2).value(), "{}");
}

TEST(WindowsEnvironment, VariablesAreReadAsUnicode) {
  ASSERT_TRUE(::SetEnvironmentVariableW(L"PLENOVAR_TEST_NAME", kTanakaWide.c_str()));
  EXPECT_EQ(platform::env_var("PLENOVAR_TEST_NAME"), kTanaka);
  // A lone surrogate has no UTF-8 form: the value is unreadable, not "?".
  ASSERT_TRUE(::SetEnvironmentVariableW(L"PLENOVAR_TEST_NAME", L"a\xD800z"));
  EXPECT_TRUE(platform::raw_env_var("PLENOVAR_TEST_NAME"));
  EXPECT_FALSE(platform::env_var("PLENOVAR_TEST_NAME"));
  ASSERT_TRUE(::SetEnvironmentVariableW(L"PLENOVAR_TEST_NAME", nullptr));
  EXPECT_FALSE(platform::raw_env_var("PLENOVAR_TEST_NAME"));

  // The data folder of a user whose name is not ASCII.
  testing::ScopedNoDataFolder none;
  testing::ScopedEnv local("LOCALAPPDATA", ("C:\\Users\\" + kTanaka + "\\AppData\\Local").c_str());
  auto folder = data_dir();
  ASSERT_TRUE(folder) << folder.error();
  EXPECT_EQ(folder->wstring(), L"C:\\Users\\" + kTanakaWide + L"\\AppData\\Local\\PlenovarCloud");
}

}  // namespace
}  // namespace plenovar
