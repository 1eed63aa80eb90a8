// The update swap on Windows, under Wine: the running program's file can be
// renamed but not replaced, and paths run past 260 characters.
#include "updates/product_swap.h"

#include <gtest/gtest.h>

#include "install_folder_win32.h"
#include "platform/fs/system_paths.h"
#include "stored_zip.h"

#include <windows.h>

namespace plenovar::updates {
namespace {

using testing::InstallFolder;
using testing::RunningProgram;

// The program's file is both the process the tests run and one of the swapped product entries, so
// its bytes must be a real program.
constexpr const char* kProgram = "plenovar-cloud.exe";

// The runtime/.pack file lies outside the product list, so both expect_ helpers check that it is
// left as it was.
void write_old_install(const InstallFolder& install) {
  install.write(kProgram, testing::child_program_bytes());
  install.write("plenovar-cloud-gtk.dll", "old window module");
  install.write("kit/launcher.py", "old kit");
  install.write("runtime/.pack", "runtime id");
}

// Only "kit" is given as a folder name, so all of kit/ counts as one product entry; the default
// true moves the running program aside, and only the rename-over test passes false.
ProductFiles products(const InstallFolder& install, bool move_running_program_aside = true) {
  return {install.path(), kProgram, {kProgram, "plenovar-cloud-gtk.dll", "kit"}, move_running_program_aside};
}

// The "kit/" entry with empty data is a folder entry, and the program's bytes differ from the old
// ones so a swap of the program can be told from none.
std::string new_package() {
  return testing::stored_zip({{kProgram, testing::other_child_program_bytes()},
                              {"plenovar-cloud-gtk.dll", "new window module"},
                              {"kit/", ""},
                              {"kit/launcher.py", "new kit"}});
}

void expect_old_install(const InstallFolder& install) {
  EXPECT_EQ(install.read(kProgram), testing::child_program_bytes());
  EXPECT_EQ(install.read("plenovar-cloud-gtk.dll"), "old window module");
  EXPECT_EQ(install.read("kit/launcher.py"), "old kit");
  EXPECT_EQ(install.read("runtime/.pack"), "runtime id");
}

// Beyond the new contents, no update.swap may remain after a finished install.
void expect_new_install(const InstallFolder& install) {
  EXPECT_EQ(install.read(kProgram), testing::other_child_program_bytes());
  EXPECT_EQ(install.read("plenovar-cloud-gtk.dll"), "new window module");
  EXPECT_EQ(install.read("kit/launcher.py"), "new kit");
  EXPECT_EQ(install.read("runtime/.pack"), "runtime id");
  EXPECT_FALSE(install.has("update.swap"));
}

// The bool goes to InstallFolder; the name generator labels true as BeyondMaxPath and false as
// Short.
class Win32ProductSwap : public ::testing::TestWithParam<bool> {};
INSTANTIATE_TEST_SUITE_P(Paths, Win32ProductSwap, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "BeyondMaxPath" : "Short"; });

// The running-program tests below depend on this system refusing to replace a running program's
// file.
TEST(Win32ProductSwap, ThisSystemCannotReplaceARunningProgram) {
  EXPECT_FALSE(platform::running_program_can_be_replaced());
}

TEST_P(Win32ProductSwap, SwapsInTheNewRelease) {
  InstallFolder install(GetParam());
  write_old_install(install);
  auto installed = install_package(products(install), new_package());
  ASSERT_TRUE(installed) << installed.error();
  expect_new_install(install);
  // The three working names must all be gone after a successful swap.
  for (const char* leftover : {"update.old", "update.new", "update.zip"})
    EXPECT_FALSE(install.has(leftover)) << leftover;
}

// A program's file cannot be started beyond 260 characters, so the running
// program's cases use a short folder.
TEST(Win32ProductSwap, RenamesTheRunningProgramAsideAndALaterStartRemovesIt) {
  InstallFolder install(false);
  write_old_install(install);
  {
    // The block ends the RunningProgram's lifetime before recovery runs, as a later start would.
    RunningProgram running(install.path() / kProgram);
    ASSERT_TRUE(running.started());
    auto installed = install_package(products(install), new_package());
    ASSERT_TRUE(installed) << installed.error();
    expect_new_install(install);
  }
  // Given the program's path as at a start, recovery must leave neither working folder behind.
  recover_interrupted_swap(install.path() / kProgram);
  EXPECT_FALSE(install.has("update.old"));
  EXPECT_FALSE(install.has("update.new"));
}

// Why the program moves aside: a rename over it is refused ("Access
// denied"), and the swap then puts everything back.
TEST(Win32ProductSwap, ARenameOverTheRunningProgramFailsAndIsUndone) {
  InstallFolder install(false);
  write_old_install(install);
  RunningProgram running(install.path() / kProgram);
  ASSERT_TRUE(running.started());
  // With moving aside turned off, the install must fail and restore the old files rather than
  // leave a half swap.
  EXPECT_FALSE(install_package(products(install, /*move_running_program_aside=*/false), new_package()));
  expect_old_install(install);
  EXPECT_FALSE(install.has("update.old"));
}

TEST_P(Win32ProductSwap, APackageWithoutAProductFileIsRefused) {
  InstallFolder install(GetParam());
  write_old_install(install);
  // This package lacks plenovar-cloud-gtk.dll, a listed product entry, so it is refused before the
  // install changes.
  auto package =
      testing::stored_zip({{kProgram, testing::other_child_program_bytes()}, {"kit/launcher.py", "new kit"}});
  EXPECT_FALSE(install_package(products(install), package));
  expect_old_install(install);
  EXPECT_FALSE(install.has("update.new"));
}

TEST(Win32ProductSwap, ALeftoverThatCannotBeRemovedStopsTheSwap) {
  InstallFolder install(false);
  write_old_install(install);
  // This stands for a leftover update.old from an earlier update, which the swap must remove
  // before it can start.
  install.write("update.old/kit/held.txt", "an earlier update's file, still open");
  // Open without sharing deletion: the file cannot be removed meanwhile.
  HANDLE held = ::CreateFileW((install.path() / L"update.old/kit/held.txt").c_str(), GENERIC_READ, FILE_SHARE_READ,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  // Without a valid handle nothing is held and the first install would not be expected to fail.
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  // While the file is held, the swap stops and keeps the old install.
  EXPECT_FALSE(install_package(products(install), new_package()));
  expect_old_install(install);
  ::CloseHandle(held);
  // Once the handle is closed, the same call succeeds and also removes the stale update.old.
  auto installed = install_package(products(install), new_package());
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(install.read("kit/launcher.py"), "new kit");
  EXPECT_FALSE(install.has("update.old"));
}

}  // namespace
}  // namespace plenovar::updates
