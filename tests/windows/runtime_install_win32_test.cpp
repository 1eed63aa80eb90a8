// The runtime's unpack and swap on Windows, under Wine: paths past 260
// characters, leftovers of an interrupted run, a program running from the
// runtime.
#include "runtime/unpack.h"

#include <gtest/gtest.h>

#include <string>

#include "install_folder_win32.h"
#include "stored_zip.h"

namespace plenovar::runtime {
namespace {

using testing::InstallFolder;

void no_pause(std::chrono::milliseconds) {}

// A folder chain that alone is longer than a plain path may be.
const std::string kDeep =
    "browsers/" + std::string(100, 'a') + "/" + std::string(100, 'b') + "/" + std::string(100, 'c');

class Win32RuntimeInstall : public ::testing::TestWithParam<bool> {};
INSTANTIATE_TEST_SUITE_P(Paths, Win32RuntimeInstall, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "BeyondMaxPath" : "Short"; });

TEST_P(Win32RuntimeInstall, SwapsInADeepRuntimeOverADeepOneAndItsLeftovers) {
  InstallFolder install(GetParam());
  install.write("runtime/.pack", "old-id");
  install.write("runtime/" + kDeep + "/old.txt", "old runtime");
  // An earlier run that stopped after its first rename, and one that
  // stopped while unpacking: both deep.
  install.write("runtime.old/" + kDeep + "/older.txt", "an older runtime");
  install.write("runtime.new/" + kDeep + "/half.txt", "half unpacked");
  install.write("runtime.zip.part", testing::stored_zip({{"python/python.exe", "interpreter"},
                                                         {kDeep + "/", ""},
                                                         {kDeep + "/new.txt", "new runtime"}}));

  auto installed = install_runtime_archive(install.path(), install.path() / "runtime.zip.part", "new-id", no_pause);
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(install.read("runtime/.pack"), "new-id");
  EXPECT_EQ(install.read("runtime/python/python.exe"), "interpreter");
  EXPECT_EQ(install.read("runtime/" + kDeep + "/new.txt"), "new runtime");
  EXPECT_FALSE(install.has("runtime/" + kDeep + "/old.txt"));
  EXPECT_FALSE(install.has("runtime.old"));
  EXPECT_FALSE(install.has("runtime.new"));
  EXPECT_FALSE(install.has("runtime.zip.part"));
}

TEST(Win32RuntimeInstall, ARuntimeDeviceOrStreamNameIsABrokenArchive) {
  for (const char* name : {"python/nul.txt", "python/python.exe:hidden", "browsers/COM1"}) {
    InstallFolder install(false);
    install.write("runtime/.pack", "old-id");
    install.write("runtime.zip.part", testing::stored_zip({{name, "x"}}));
    auto installed = install_runtime_archive(install.path(), install.path() / "runtime.zip.part", "new-id", no_pause);
    ASSERT_FALSE(installed) << name;
    EXPECT_EQ(installed.error(), "実行環境のファイルが壊れています") << name;
    EXPECT_EQ(install.read("runtime/.pack"), "old-id") << name;
  }
}

}  // namespace
}  // namespace plenovar::runtime
