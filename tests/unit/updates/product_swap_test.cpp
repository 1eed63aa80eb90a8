/*
 * Tests the swap that puts an update package's product files into an install folder. Each test
 * builds three folders through SwapFixture: the live install, an untouched copy of the old layout
 * and the expected new layout. It then compares a snapshot of the live folder with one of the
 * copies. install_package and recover_interrupted_swap take an optional rename function, which the
 * tests replace with counters, failing renames or CrashingRenames to stop the work at a chosen
 * step. Both ways of replacing the program run through the ProductSwapBothWays parameter.
 */
#include "updates/product_swap.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <map>

#include "platform/crypto/sha256.h"

#include "temp_dir.h"
#include "update_fixture.h"

namespace plenovar::updates {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::ZipItem;

// Every path below the folder with its kind, permissions and digest.
using Snapshot = std::map<std::string, std::string>;

Snapshot snapshot(const fs::path& root) {
  Snapshot taken;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    // symlink_status reads the entry itself rather than what a link points to, and the cast to int
    // turns equal permission bits into equal strings.
    auto permissions = std::to_string(static_cast<int>(entry.symlink_status().permissions()));
    // Keys are relative to the root, so snapshots of three different temporary folders compare
    // equal when their contents match.
    std::string relative = fs::relative(entry.path(), root).string();
    // Folders carry only their permissions; files also carry the SHA-256 of their bytes, so a
    // change in content or mode makes the maps differ.
    taken[relative] = entry.is_directory() ? "folder " + permissions
                                           : "file " + permissions + " " + *platform::sha256_file(entry.path());
  }
  return taken;
}

// How many renames an undisturbed installation makes.
int renames_of_an_installation(bool move_running_program_aside);

// Both layouts give the program these bits, so the swap test expects the installed program to
// carry them even though new_program records 0644 in the ZIP.
constexpr auto kProgramPermissions = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec;

// The runtime, its log and a user's file never change; the product files
// are the program, its window module and kit/.
void write_machine_files(const TempDir& install) {
  // These paths are written the same way into every layout, so any change a swap or recovery makes
  // to them shows up as a snapshot difference.
  install.write("runtime/.pack", "0123456789abcdef");
  install.write("runtime/python/python.exe", "interpreter");
  install.write("runtime-prepare.log", "an old failure");
  install.write("notes.txt", "the user's own file");
}

// The old and new layouts differ only in product files. kit/dropped.py exists only here and
// kit/added.py only in the new one, so the swap must replace kit as a whole rather than merge it.
void write_old_install(const TempDir& install) {
  auto program = install.write("plenovar-cloud", testing::this_platform_program());
  fs::permissions(program, kProgramPermissions);
  install.write("plenovar-cloud-gtk.so", "old window module");
  install.write("kit/launcher.py", "old kit");
  install.write("kit/runtime.lock.json", "old lock");
  install.write("kit/dropped.py", "only in the old kit");
  write_machine_files(install);
}

void write_new_install(const TempDir& install) {
  auto program = install.write("plenovar-cloud", testing::second_program());
  fs::permissions(program, kProgramPermissions);
  install.write("plenovar-cloud-gtk.so", "new window module");
  install.write("kit/launcher.py", "new kit");
  install.write("kit/runtime.lock.json", "new lock");
  install.write("kit/added.py", "only in the new kit");
  write_machine_files(install);
}

// 0100644 is the regular-file type bit plus 0644 permissions.
ZipItem new_program() { return {"plenovar-cloud", testing::second_program(), true, 0100644}; }
ZipItem new_module() { return {"plenovar-cloud-gtk.so", "new window module"}; }

// The items and the new kit, as one package.
std::string package_with_kit(std::vector<ZipItem> items) {
  // The entry "kit/" with empty bytes is the folder itself; the kit entries go after the caller's
  // items.
  items.insert(items.end(), {{"kit/", ""},
                             {"kit/launcher.py", "new kit"},
                             {"kit/runtime.lock.json", "new lock"},
                             {"kit/added.py", "only in the new kit"}});
  return testing::zip_of(items);
}

std::string new_package() { return package_with_kit({new_program(), new_module()}); }

// The swap works only on install; old_layout and new_layout are never passed to it and serve only
// as expectations.
struct SwapFixture {
  explicit SwapFixture(bool move_running_program_aside = false) : aside(move_running_program_aside) {
    write_old_install(install);
    write_old_install(old_layout);
    write_new_install(new_layout);
  }

  ProductFiles products() const {
    // The three top-level product names are the only paths the swap may touch; everything else in
    // the folder must stay as it is.
    return {install.path(), "plenovar-cloud", {"plenovar-cloud", "plenovar-cloud-gtk.so", "kit"}, aside};
  }
  fs::path executable() const { return install.path() / "plenovar-cloud"; }
  Snapshot now() const { return snapshot(install.path()); }
  Snapshot old_install() const { return snapshot(old_layout.path()); }
  Snapshot new_install() const { return snapshot(new_layout.path()); }

  bool aside;
  TempDir install, old_layout, new_layout;
};

// Both ways of putting the new program in place: one rename over the
// running program (POSIX), or the running program renamed aside first
// (Windows, which refuses to rename over a running program).
class ProductSwapBothWays : public ::testing::TestWithParam<bool> {};
// false runs as RenameOver and true as RunningProgramAside; the lambda turns the parameter into
// the test-name suffix.
INSTANTIATE_TEST_SUITE_P(Swap, ProductSwapBothWays, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "RunningProgramAside" : "RenameOver"; });

// Renames that end the process (a thrown Crash) after a number of them,
// and note whether the program's own rename, the commit, took place.
struct Crash {};
// With allowed set to n, the first n calls rename and call n+1 throws before touching anything;
// for example, allowed 0 throws at the first rename.
struct CrashingRenames {
  int allowed;
  fs::path executable;
  bool committed = false;
  int done = 0;

  // A failed rename_file is passed back as false, so the swap sees an ordinary failure rather than
  // a crash.
  bool operator()(const fs::path& from, const fs::path& to) {
    if (done == allowed) throw Crash{};
    ++done;
    if (!rename_file(from, to)) return false;
    // Only a successful rename into the executable's path counts, so moving the running program
    // aside (from that path) does not mark the commit.
    if (to == executable) committed = true;
    return true;
  }
};

// Comparing the whole folder checks at once the untouched machine files, the removed dropped.py,
// the added added.py, the program's mode, and that nothing else is left behind.
TEST_P(ProductSwapBothWays, SwapsInExactlyTheProductFiles) {
  SwapFixture f(GetParam());
  auto installed = install_package(f.products(), new_package());
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(f.now(), f.new_install());
}

TEST(ProductSwap, RefusedPackagesLeaveTheInstallAsItWas) {
  // A short alias keeps the table below readable.
  const auto with = package_with_kit;
  const ZipItem program = new_program(), module = new_module();
  struct Case {
    std::string what;
    std::string package;
  } cases[] = {
      {"not a ZIP archive", "not a zip"},
      {"an entry outside the folder", with({program, module, {"../escaped", "x"}})},
      {"no program", with({module})},
      {"no window module", with({program})},
      {"no kit", testing::zip_of({program, module})},
      {"a name outside the product files", with({program, module, {"new-lib.so", "x"}})},
      {"the window module as a folder", with({program, {"plenovar-cloud-gtk.so/", ""}})},
      {"kit as a file", testing::zip_of({program, module, {"kit", "x"}})},
      {"a script as the program", with({{"plenovar-cloud", "#!/bin/sh\nexit 0\n", true, 0100755}, module})},
      {"a program for another processor",
       with({{"plenovar-cloud", testing::other_processor_program()}, module})},
      {"the program as a folder", with({{"plenovar-cloud/", ""}, module})},
      {"a runtime", with({program, module, {"runtime/python/python.exe", "x"}})},
      {"the runtime's log", with({program, module, {"runtime-prepare.log", "x"}})},
      {"the update's own journal", with({program, module, {"update.swap", "{}"}})},
  };
  // Each case gets a fresh fixture, so one refused package cannot hide what another would have
  // changed.
  for (const auto& c : cases) {
    SwapFixture f;
    // The package must be refused and leave the folder identical to the old layout.
    EXPECT_FALSE(install_package(f.products(), c.package)) << c.what;
    EXPECT_EQ(f.now(), f.old_install()) << c.what;
  }
}

// Forwards every rename and counts it, giving the number of steps the crash test must cover.
int renames_of_an_installation(bool move_running_program_aside) {
  SwapFixture f(move_running_program_aside);
  int renames = 0;
  EXPECT_TRUE(install_package(f.products(), new_package(), [&](const fs::path& from, const fs::path& to) {
    ++renames;
    return rename_file(from, to);
  }));
  return renames;
}

// For each number of renames before a crash, recovery itself is stopped after 0, 1 or 2 renames,
// and then a recovery run with default renames finishes. The folder must then be the old layout if
// the program's rename never happened, or the new layout if it did.
TEST_P(ProductSwapBothWays, ACrashAtAnyMomentLeavesTheOldOrTheNewInstall) {
  const int renames = renames_of_an_installation(GetParam());
  // More than four renames makes the loop cover several distinct steps of the swap.
  ASSERT_GT(renames, 4);
  for (int crash_at = 0; crash_at < renames; ++crash_at) {
    // The next start may crash while it recovers, too.
    for (int recovery_crash_at = 0; recovery_crash_at <= 2; ++recovery_crash_at) {
      SwapFixture f(GetParam());
      CrashingRenames install_run{crash_at, f.executable()};
      // The thrown Crash stands for the process ending mid-swap, with the folder left exactly as
      // the renames made it.
      EXPECT_THROW((void)install_package(f.products(), new_package(), std::ref(install_run)), Crash);
      CrashingRenames recovery_run{recovery_crash_at, f.executable()};
      try {
        recover_interrupted_swap(f.executable(), std::ref(recovery_run));
      } catch (const Crash&) {
      }
      // This run uses the default renames and must complete whatever the two interrupted runs
      // left.
      recover_interrupted_swap(f.executable());
      EXPECT_EQ(f.now(), install_run.committed ? f.new_install() : f.old_install())
          << "crash after " << crash_at << " renames, then after " << recovery_crash_at;
    }
  }
}

// The n-th rename fails for each n from 1 to the full count. The swap must undo itself before
// returning, without any recovery run.
TEST_P(ProductSwapBothWays, AFailedRenameUndoesTheSwapAtOnce) {
  const int renames = renames_of_an_installation(GetParam());
  for (int failing = 1; failing <= renames; ++failing) {
    SwapFixture f(GetParam());
    int seen = 0;
    auto installed = install_package(f.products(), new_package(), [&](const fs::path& from, const fs::path& to) {
      // The short-circuit skips the rename entirely on the failing call; for example, failing 3
      // lets renames 1, 2 and 4 onward through.
      return ++seen != failing && rename_file(from, to);
    });
    EXPECT_FALSE(installed) << failing;
    EXPECT_EQ(f.now(), f.old_install()) << failing;
  }
}

// A half-unpacked update.new stands for another process at work. While that process holds an
// exclusive flock on the install folder, recovery must leave it alone; once the lock is released,
// recovery must return the folder to the old layout.
TEST(ProductSwap, RecoveryLeavesAnotherProcessAtWorkAlone) {
  SwapFixture f;
  f.install.write("update.new/plenovar-cloud", "half unpacked");
  // O_DIRECTORY makes the open fail unless the path is a folder, and the flock is taken on this
  // descriptor.
  int folder = ::open(f.install.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_EQ(::flock(folder, LOCK_EX), 0);
  recover_interrupted_swap(f.executable());
  EXPECT_TRUE(fs::exists(f.install.path() / "update.new/plenovar-cloud"));
  ::close(folder);
  recover_interrupted_swap(f.executable());
  EXPECT_EQ(f.now(), f.old_install());
}

}  // namespace
}  // namespace plenovar::updates
