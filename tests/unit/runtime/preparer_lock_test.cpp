#include "runtime/preparer_lock.h"

#include <gtest/gtest.h>

#include <future>

#include "app/runtime_lock.h"
#include "platform/fs/file_lock.h"
#include "runtime/download.h"
#include "runtime/prepare.h"
#include "runtime_fixture.h"
#include "temp_dir.h"
#include "test_http_server.h"
#include "zip_builder.h"

namespace plenovar::runtime {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

constexpr const char* kId = "00112233445566ff";

class PreparerLock : public ::testing::Test {
 protected:
  TempDir install;
  fs::path dir = install.path();

  void make_ready_runtime() {
    install.write("runtime/python/python.exe", "interpreter");
    install.write("runtime/.pack", kId);
  }
  void leave_leftovers() {
    install.write("runtime.new/half.txt", "another unpack");
    install.write("runtime.old/old.txt", "the runtime before");
    install.write(kPartFileName, "an archive");
  }
  platform::FileLock hold() { return *platform::FileLock::acquire(dir / kPreparerLockName, /*wait=*/false); }
};

TEST_F(PreparerLock, LeftoversGoAtStartWhetherOrNotTheRuntimeIsReady) {
  install.write("kit/runtime.lock.json", testing::lock_file_for("an archive", kId));
  struct Case {
    const char* what;
    bool ready;
    bool part_file_stays;
  };
  for (const auto& c : {Case{"ready: the archive it came from goes too", true, false},
                        Case{"not ready: a partial download is kept to resume", false, true}}) {
    fs::remove_all(dir / "runtime");
    if (c.ready) make_ready_runtime();
    leave_leftovers();
    clear_runtime_leftovers(dir);
    EXPECT_FALSE(fs::exists(dir / "runtime.new")) << c.what;
    EXPECT_FALSE(fs::exists(dir / "runtime.old")) << c.what;
    EXPECT_EQ(fs::exists(dir / kPartFileName), c.part_file_stays) << c.what;
    EXPECT_EQ(check_runtime_pack(dir, kId), c.ready) << c.what;
  }
}

TEST_F(PreparerLock, AStartLeavesAPreparerAtWorkAlone) {
  make_ready_runtime();
  install.write("kit/runtime.lock.json", testing::lock_file_for("an archive", kId));
  leave_leftovers();
  {
    auto preparer = hold();
    clear_runtime_leftovers(dir);
    EXPECT_EQ(testing::file_bytes(dir / "runtime.new/half.txt"), "another unpack");
    EXPECT_TRUE(fs::exists(dir / "runtime.old"));
    EXPECT_TRUE(fs::exists(dir / kPartFileName));
  }
  clear_runtime_leftovers(dir);
  EXPECT_FALSE(fs::exists(dir / "runtime.new"));

  // With nothing to clear, a start makes no lock file.
  fs::remove(dir / kPreparerLockName);
  clear_runtime_leftovers(dir);
  EXPECT_FALSE(fs::exists(dir / kPreparerLockName));
}

TEST_F(PreparerLock, ASecondPreparerWaitsThenFindsTheRuntimeReady) {
  testing::TestHttpServer server(testing::serve_bytes("never fetched"), testing::test_tls_files());
  install.write("kit/runtime.lock.json", testing::lock_file_for("never fetched", kId));
  install.write("runtime.new/half.txt", "the first preparer's unpack");
  std::atomic<int> clients_built{0};
  platform::TaskRuntime tasks;

  auto first = hold();
  auto second = std::async(std::launch::async, [&] {
    return prepare_runtime(dir, tasks, {},
                           testing::redirecting_clients(build::kUpdateOrigin, server.url(""), &clients_built));
  });
  // However long it is given, it neither answers nor touches the first's
  // folder while the first holds the lock.
  EXPECT_EQ(second.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  EXPECT_EQ(testing::file_bytes(dir / "runtime.new/half.txt"), "the first preparer's unpack");

  // The first finishes its swap and lets go.
  fs::remove_all(dir / "runtime.new");
  make_ready_runtime();
  { auto released = std::move(first); }

  auto result = second.get();
  EXPECT_TRUE(result) << result.error();
  EXPECT_EQ(clients_built, 0);
}

TEST_F(PreparerLock, ALockThatCannotBeMadeStopsOnlyAPreparationThatHasWorkToDo) {
  install.write("kit/runtime.lock.json", testing::lock_file_for("an archive", kId));
  install.mkdir(kPreparerLockName);
  platform::TaskRuntime tasks;
  auto no_clients = [] () -> Result<std::unique_ptr<platform::HttpClient>> { return fail("no network here"); };
  EXPECT_EQ(prepare_runtime(dir, tasks, {}, no_clients).error(), "一時ファイルを作れません");
  make_ready_runtime();
  EXPECT_TRUE(prepare_runtime(dir, tasks, {}, no_clients));
}

}  // namespace
}  // namespace plenovar::runtime
