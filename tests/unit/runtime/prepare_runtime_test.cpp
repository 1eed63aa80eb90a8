#include "runtime/prepare.h"

#include <gtest/gtest.h>

#include "app/runtime_lock.h"
#include "runtime_fixture.h"
#include "temp_dir.h"
#include "test_http_server.h"
#include "zip_builder.h"

namespace plenovar::runtime {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::TestHttpServer;

constexpr const char* kId = "00112233445566ff";

class PrepareRuntime : public ::testing::Test {
 protected:
  TempDir install;
  platform::TaskRuntime tasks;
  std::atomic<int> clients_built{0};

  std::string archive_with(const std::vector<testing::ZipItem>& items) {
    TempDir scratch;
    testing::write_zip(scratch.path() / "a.zip", items);
    return testing::file_bytes(scratch.path() / "a.zip");
  }
  platform::HttpClientFactory clients(const TestHttpServer& server) {
    return testing::redirecting_clients(build::kUpdateOrigin, server.url(""), &clients_built);
  }
};

TEST_F(PrepareRuntime, DownloadsUnpacksAndMarksTheRuntime) {
  std::string archive = archive_with({{"python/python.exe", "interpreter"}, {"browsers/", ""}});
  install.write("kit/runtime.lock.json", testing::lock_file_for(archive, kId));
  TestHttpServer server(testing::serve_bytes(archive), testing::test_tls_files());

  std::vector<std::uint64_t> progress;
  auto done = prepare_runtime(install.path(), tasks, [&](std::uint64_t written, std::uint64_t) { progress.push_back(written); },
                              clients(server));
  ASSERT_TRUE(done) << done.error();
  EXPECT_TRUE(runtime_is_ready(install.path()));
  EXPECT_EQ(server.requests().at(0).target, std::string("/releases/runtime/") + kId + ".zip");
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), archive.size());
  EXPECT_FALSE(fs::exists(install.path() / "runtime.zip.part"));

  // Ready now: nothing is fetched again.
  int before = clients_built;
  EXPECT_TRUE(prepare_runtime(install.path(), tasks, {}, clients(server)));
  EXPECT_EQ(clients_built, before);
}

TEST_F(PrepareRuntime, LockMessagesComeFirst) {
  TestHttpServer server(testing::serve_bytes("unused"));
  EXPECT_EQ(prepare_runtime(install.path(), tasks, {}, clients(server)).error(), "実行環境の情報がありません");
  install.write("kit/runtime.lock.json", "{");
  EXPECT_EQ(prepare_runtime(install.path(), tasks, {}, clients(server)).error(), "実行環境の情報を読めません");
  EXPECT_EQ(clients_built, 0);
}

TEST_F(PrepareRuntime, UnpackFailureIsFinalAndTheNextRunDoesNotDownloadAgain) {
  std::string not_a_zip = testing::random_bytes(50'000);
  install.write("kit/runtime.lock.json", testing::lock_file_for(not_a_zip, kId));
  TestHttpServer server(testing::serve_bytes(not_a_zip), testing::test_tls_files());

  EXPECT_EQ(prepare_runtime(install.path(), tasks, {}, clients(server)).error(), "実行環境のファイルが壊れています");
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(testing::file_bytes(install.path() / "runtime.zip.part"), not_a_zip);

  EXPECT_EQ(prepare_runtime(install.path(), tasks, {}, clients(server)).error(), "実行環境のファイルが壊れています");
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(PrepareRuntime, LyingServerNeverGetsAFileInstalled) {
  std::string archive = archive_with({{"python/python.exe", "interpreter"}});
  std::string forged = archive_with({{"python/python.exe", "forged!!!!!"}});
  install.write("kit/runtime.lock.json", testing::lock_file_for(archive, kId));
  TestHttpServer server(testing::serve_bytes(forged), testing::test_tls_files());

  EXPECT_EQ(prepare_runtime(install.path(), tasks, {}, clients(server)).error(),
            "実行環境のファイルを確認できませんでした");
  EXPECT_EQ(server.requests().size(), 3u);
  EXPECT_FALSE(fs::exists(install.path() / "runtime"));
  EXPECT_FALSE(fs::exists(install.path() / "runtime.new"));
  EXPECT_FALSE(fs::exists(install.path() / "runtime.zip.part"));
}

}  // namespace
}  // namespace plenovar::runtime
