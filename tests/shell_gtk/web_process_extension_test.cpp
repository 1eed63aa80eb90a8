// Where the navigation guard's web-process extension is written at start.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/fs/files.h"
#include "shell/gtk/web_process_extension.h"
#include "temp_dir.h"

namespace plenovar::testing {
namespace {

using shell::gtk::install_web_process_extension;

std::string extension_in(const std::filesystem::path& folder) {
  return platform::read_file(folder / "navigation-guard.so").value_or("(missing)");
}

TEST(WebProcessExtension, WrittenIntoAFolderOfTheUsersOwnForEachBuild) {
  TempDir base;
  auto folder = install_web_process_extension(base.path(), "first build");
  ASSERT_TRUE(folder) << folder.error();
  EXPECT_EQ(extension_in(*folder), "first build");
  struct stat status{};
  ASSERT_EQ(stat(folder->c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0700u);

  // Changed bytes in the folder are put right on the next start.
  ASSERT_TRUE(platform::write_file(*folder / "navigation-guard.so", "changed"));
  EXPECT_EQ(install_web_process_extension(base.path(), "first build"), folder);
  EXPECT_EQ(extension_in(*folder), "first build");

  // Another build gets a folder of its own: each folder holds one extension.
  auto other = install_web_process_extension(base.path(), "second build");
  ASSERT_TRUE(other) << other.error();
  EXPECT_NE(*other, *folder);
  EXPECT_EQ(extension_in(*other), "second build");
  EXPECT_EQ(extension_in(*folder), "first build");
}

TEST(WebProcessExtension, RefusesAFolderOthersMayWriteTo) {
  TempDir base;
  auto folder = install_web_process_extension(base.path(), "bytes");
  ASSERT_TRUE(folder) << folder.error();
  ASSERT_EQ(chmod(folder->c_str(), 0777), 0);
  auto again = install_web_process_extension(base.path(), "bytes");
  ASSERT_FALSE(again);
  EXPECT_NE(again.error().find("not this user's own"), std::string::npos) << again.error();
}

}  // namespace
}  // namespace plenovar::testing
