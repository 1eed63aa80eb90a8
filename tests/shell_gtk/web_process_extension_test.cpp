// Where the navigation guard's web-process extension is written at start.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "fifo_probe.h"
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

// Whatever stands under the extension's name is read unfollowed, without
// waiting and no further than the extension's own length, and a file of
// the right bytes takes its place. A folder there cannot be replaced.
TEST(WebProcessExtension, WhateverIsUnderItsNameNeitherHoldsTheStartNorIsFollowed) {
  TempDir outside;
  auto made_through_link = outside.path() / "made-through-the-link";
  enum class Left { fifo, link_to_dev_zero, dangling_link, folder, sparse_gigabyte };
  const struct {
    const char* name;
    Left left;
  } cases[] = {{"FIFO", Left::fifo},
               {"link to /dev/zero", Left::link_to_dev_zero},
               {"dangling link", Left::dangling_link},
               {"folder", Left::folder},
               {"1 GB sparse file", Left::sparse_gigabyte}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir base;
    auto folder = install_web_process_extension(base.path(), "bytes");
    ASSERT_TRUE(folder) << folder.error();
    auto file = *folder / "navigation-guard.so";
    std::filesystem::remove(file);
    switch (c.left) {
      case Left::fifo: make_fifo(file); break;
      case Left::link_to_dev_zero: std::filesystem::create_symlink("/dev/zero", file); break;
      case Left::dangling_link: std::filesystem::create_symlink(made_through_link, file); break;
      case Left::folder: std::filesystem::create_directory(file); break;
      case Left::sparse_gigabyte:
        ASSERT_TRUE(platform::write_file(file, "bytes"));
        std::filesystem::resize_file(file, std::uintmax_t{1} << 30);
        break;
    }
    Result<std::filesystem::path> again;
    auto install = [&] { again = install_web_process_extension(base.path(), "bytes"); };
    if (c.left == Left::fifo)
      EXPECT_TRUE(returns_without_opening_fifo(file, install));
    else
      install();
    if (c.left == Left::folder) {
      EXPECT_FALSE(again);
      continue;
    }
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(std::filesystem::symlink_status(file).type(), std::filesystem::file_type::regular);
    EXPECT_EQ(extension_in(*folder), "bytes");
  }
  EXPECT_FALSE(std::filesystem::exists(made_through_link));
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
