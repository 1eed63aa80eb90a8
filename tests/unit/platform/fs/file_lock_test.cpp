/*
 * Tests FileLock::acquire. Only one holder may have a lock file at a time: with wait=false a
 * second acquire fails at once, and with wait=true it blocks until the holder releases. Anything
 * but a regular file is refused.
 */
#include "platform/fs/file_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "temp_dir.h"

namespace plenovar::platform {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

TEST(FileLock, OneHolderAtATimeAndAWaiterGoesOnWhenItLetsGo) {
  TempDir dir;
  const fs::path file = dir.path() / "busy.lock";
  auto first = FileLock::acquire(file, /*wait=*/false);
  ASSERT_TRUE(first) << first.error();
  EXPECT_FALSE(FileLock::acquire(file, /*wait=*/false)) << "a second holder, even in the same process";

  std::atomic<bool> held{false};
  std::thread waiter([&] {
    auto second = FileLock::acquire(file, /*wait=*/true);
    held = second.has_value();
  });
  { auto released = std::move(*first); }
  waiter.join();
  EXPECT_TRUE(held);
  // The waiter's lock was released when its lambda returned and `second` was destroyed.
  EXPECT_TRUE(FileLock::acquire(file, /*wait=*/false)) << "the waiter let go in turn";
  EXPECT_TRUE(fs::exists(file)) << "the lock file stays for the next holder";
}

TEST(FileLock, OnlyARegularFileServes) {
  TempDir dir;
  EXPECT_FALSE(FileLock::acquire(dir.mkdir("folder"), /*wait=*/false));
  EXPECT_FALSE(FileLock::acquire(dir.path() / "missing" / "x.lock", /*wait=*/false));
#ifndef _WIN32
  // A link in the lock file's place is not followed.
  fs::create_symlink(dir.path() / "elsewhere", dir.path() / "link.lock");
  EXPECT_FALSE(FileLock::acquire(dir.path() / "link.lock", /*wait=*/false));
  // Nothing may be created at the link's target through the link.
  EXPECT_FALSE(fs::exists(dir.path() / "elsewhere"));
#endif
}

}  // namespace
}  // namespace plenovar::platform
