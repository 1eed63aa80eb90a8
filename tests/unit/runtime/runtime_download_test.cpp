#include "runtime/download.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "runtime_fixture.h"
#include "temp_dir.h"
#include "test_http_server.h"
#include "runtime/unpack.h"
#include "update_fixture.h"
#include "zip_builder.h"

namespace plenovar::runtime {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::TestHttpServer;
using testing::TestRequest;
using testing::TestResponse;

constexpr const char* kWrongFile = "実行環境のファイルを確認できませんでした";
constexpr const char* kCannotDownload = "実行環境をダウンロードできません";
constexpr const char* kBodyBroken = "ダウンロードが途中で切れました";

platform::HttpClientFactory test_clients() {
  return [] { return testing::redirecting_clients("", "")(); };
}

class RuntimeDownload : public ::testing::Test {
 protected:
  std::string archive = testing::random_bytes(300'000);
  TempDir install;
  fs::path part = install.path() / kPartFileName;
  platform::TaskRuntime tasks;

  RuntimeLock lock(const TestHttpServer& server) const {
    return testing::lock_for(archive, server.url("/releases/runtime/0123456789abcdef.zip"));
  }
  std::string part_bytes() const { return testing::file_bytes(part); }
};

TEST_F(RuntimeDownload, FreshDownloadPublishesProgressAndVerifies) {
  TestHttpServer server(testing::serve_bytes(archive));
  std::vector<std::string> texts;
  auto done = download_runtime_archive(install.path(), lock(server), tasks,
                                       [&](std::uint64_t written, std::uint64_t size) {
                                         texts.push_back(progress_text(written, size));
                                       },
                                       test_clients());
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(part_bytes(), archive);
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_FALSE(server.requests()[0].header("Range"));
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts.back(), "実行環境をダウンロードしています… 100% （0 / 0 MB）");
}

TEST_F(RuntimeDownload, CompletePartFileIsOnlyDigested) {
  TestHttpServer server(testing::serve_bytes(archive));
  install.write(kPartFileName, archive);
  EXPECT_TRUE(download_runtime_archive(install.path(), lock(server), tasks, {}, test_clients()));
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(RuntimeDownload, LongerPartFileIsRemovedAndFetchedFromTheStart) {
  TestHttpServer server(testing::serve_bytes(archive));
  install.write(kPartFileName, archive + "tail");
  auto outcome = download_attempt(lock(server), {}, part, tasks, test_clients());
  EXPECT_EQ(outcome.kind, AttemptKind::verified) << outcome.message;
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_FALSE(server.requests()[0].header("Range"));
  EXPECT_EQ(part_bytes(), archive);
}

TEST_F(RuntimeDownload, ResumeAppendsOnlyWhenTheRangeStartsAtTheOffset) {
  struct Case {
    std::string content_range;
    bool appends;
  };
  const Case cases[] = {
      {"bytes 1000-299999/300000", true},  {"bytes +1000-299999/300000", true},
      {"bytes 1000", true},                {"bytes 999-299999/300000", false},
      {"bytes */300000", false},           {"Bytes 1000-299999/300000", false},
      {"bytes  1000-299999/300000", false}, {"", false},
  };
  for (const auto& c : cases) {
    TestHttpServer server([&](const TestRequest&) {
      TestResponse response;
      response.status = 206;
      if (!c.content_range.empty()) response.headers = {{"Content-Range", c.content_range}};
      response.body = archive.substr(1000);
      return response;
    });
    install.write(kPartFileName, archive.substr(0, 1000));
    auto outcome = download_attempt(lock(server), {}, part, tasks, test_clients());
    EXPECT_EQ(server.requests().at(0).header("Range"), "bytes=1000-") << c.content_range;
    if (c.appends) {
      EXPECT_EQ(outcome.kind, AttemptKind::verified) << c.content_range << outcome.message;
      EXPECT_EQ(part_bytes(), archive);
    } else {
      EXPECT_EQ(outcome.kind, AttemptKind::retry) << c.content_range;
      EXPECT_EQ(outcome.message, "ダウンロードを再開できませんでした");
      EXPECT_FALSE(fs::exists(part)) << c.content_range;
    }
    fs::remove(part);
  }
}

TEST_F(RuntimeDownload, ServerIgnoringTheRangeRefillsFromTheStart) {
  TestHttpServer server([&](const TestRequest&) {
    TestResponse response;
    response.body = archive;
    return response;
  });
  install.write(kPartFileName, std::string(1000, 'z'));
  auto outcome = download_attempt(lock(server), {}, part, tasks, test_clients());
  EXPECT_EQ(outcome.kind, AttemptKind::verified) << outcome.message;
  EXPECT_EQ(part_bytes(), archive);
}

TEST_F(RuntimeDownload, RefusedRangeFailsEveryAttemptAndKeepsThePartFile) {
  TestHttpServer server([](const TestRequest&) {
    TestResponse response;
    response.status = 416;
    return response;
  });
  install.write(kPartFileName, archive.substr(0, 1000));
  auto done = download_runtime_archive(install.path(), lock(server), tasks, {}, test_clients());
  EXPECT_EQ(done.error(), kCannotDownload);
  EXPECT_EQ(server.requests().size(), 3u);
  EXPECT_EQ(part_bytes(), archive.substr(0, 1000));
}

TEST_F(RuntimeDownload, BytesPastTheSizeAreNeverWritten) {
  TestHttpServer server([&](const TestRequest&) {
    TestResponse response;
    response.body = archive + std::string(70'000, 'x');
    return response;
  });
  std::uint64_t largest = 0;
  auto outcome = download_attempt(lock(server), [&](std::uint64_t, std::uint64_t) { largest = std::max<std::uint64_t>(largest, fs::file_size(part)); },
                                  part, tasks, test_clients());
  EXPECT_EQ(outcome.kind, AttemptKind::retry);
  EXPECT_EQ(outcome.message, kWrongFile);
  EXPECT_FALSE(fs::exists(part));
  EXPECT_LE(largest, archive.size());
}

TEST_F(RuntimeDownload, QuietlyShortBodyFailsTheDigestAndStartsOver) {
  int calls = 0;
  TestHttpServer server([&](const TestRequest& request) {
    if (++calls > 1) return testing::serve_bytes(archive)(request);
    TestResponse response;
    response.body = archive;
    response.omit_content_length = true;  // the body ends where the connection closes
    response.send_limit = 120'000;
    return response;
  });
  auto first = download_attempt(lock(server), {}, part, tasks, test_clients());
  EXPECT_EQ(first.kind, AttemptKind::retry);
  EXPECT_EQ(first.message, kWrongFile);
  EXPECT_FALSE(fs::exists(part));
  auto second = download_attempt(lock(server), {}, part, tasks, test_clients());
  EXPECT_EQ(second.kind, AttemptKind::verified) << second.message;
  EXPECT_FALSE(server.requests().at(1).header("Range"));
}

TEST_F(RuntimeDownload, BrokenBodyKeepsItsBytesAndTheNextAttemptResumes) {
  for (bool reset : {false, true}) {
    int calls = 0;
    TestHttpServer server([&](const TestRequest& request) {
      if (++calls > 1) return testing::serve_bytes(archive)(request);
      TestResponse response;
      response.body = archive;
      response.send_limit = 100'000;  // Content-Length promises the whole archive
      response.reset_connection = reset;
      response.piece_size = 10'000;
      return response;
    });
    auto first = download_attempt(lock(server), {}, part, tasks, test_clients());
    EXPECT_EQ(first.kind, AttemptKind::retry);
    EXPECT_EQ(first.message, kBodyBroken);
    std::uint64_t kept = fs::file_size(part);
    EXPECT_GT(kept, 0u);
    EXPECT_EQ(part_bytes(), archive.substr(0, kept));

    auto done = download_runtime_archive(install.path(), lock(server), tasks, {}, test_clients());
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(server.requests().at(1).header("Range"), "bytes=" + std::to_string(kept) + "-");
    EXPECT_EQ(part_bytes(), archive);
    fs::remove(part);
  }
}

TEST_F(RuntimeDownload, RunEndsWithTheLastAttemptsMessage) {
  int calls = 0;
  TestHttpServer server([&](const TestRequest&) {
    TestResponse response;
    if (++calls == 1) {
      response.body = archive;
      response.send_limit = 1000;
    } else {
      response.status = 500;
    }
    return response;
  });
  auto done = download_runtime_archive(install.path(), lock(server), tasks, {}, test_clients());
  EXPECT_EQ(done.error(), kCannotDownload);
  EXPECT_EQ(calls, 3);
}

TEST_F(RuntimeDownload, LocalFileFailuresHaveTheirOwnMessages) {
  TestHttpServer server(testing::serve_bytes(archive));
  auto one_attempt = [&](const RuntimeLock& lock) {
    return download_attempt(lock, {}, part, tasks, test_clients());
  };

  // The part file is a folder that cannot be removed and is "longer" than the size.
  install.write(std::string(kPartFileName) + "/inside", "x");
  auto tiny = lock(server);
  tiny.size = 1;
  auto not_removed = one_attempt(tiny);
  EXPECT_EQ(not_removed.kind, AttemptKind::retry);
  EXPECT_EQ(not_removed.message, "一時ファイルを消せません");

  // A folder whose length equals the size cannot be read for the digest: final at once.
  struct stat status;
  ASSERT_EQ(::stat(part.c_str(), &status), 0);
  tiny.size = static_cast<std::uint64_t>(status.st_size);
  auto requests_before = server.requests().size();
  auto unreadable = download_runtime_archive(install.path(), tiny, tasks, {}, test_clients());
  EXPECT_EQ(unreadable.error(), "一時ファイルを読めません");
  EXPECT_EQ(server.requests().size(), requests_before);
  fs::remove_all(part);

  // A part file that cannot be created.
  fs::create_symlink(install.path() / "no-such-folder" / "file", part);
  auto not_created = one_attempt(lock(server));
  EXPECT_EQ(not_created.kind, AttemptKind::retry);
  EXPECT_EQ(not_created.message, "一時ファイルを作れません");
  fs::remove(part);

  // A disk that is full.
  fs::create_symlink("/dev/full", part);
  auto full = one_attempt(lock(server));
  EXPECT_EQ(full.kind, AttemptKind::retry);
  EXPECT_EQ(full.message, "ディスクに書き込めません。空き容量を確認してください");
  fs::remove(part);

  auto no_client = download_attempt(lock(server), {}, part, tasks,
                                    []() -> Result<std::unique_ptr<platform::HttpClient>> { return fail("x"); });
  EXPECT_EQ(no_client.kind, AttemptKind::retry);
  EXPECT_EQ(no_client.message, "通信の準備に失敗しました");
}

TEST_F(RuntimeDownload, RealClientOverTls) {
  TestHttpServer server(testing::serve_bytes(archive), testing::test_tls_files());
  auto done = download_runtime_archive(install.path(), lock(server), tasks);
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(part_bytes(), archive);
  EXPECT_EQ(server.requests().at(0).header("User-Agent"), std::string("PlenovarCloud/") + PLENOVAR_TEST_VERSION);
}

// The update server may send the archive's address on to where the bytes
// are (a CDN); the real client follows it over https with the Range kept.
TEST_F(RuntimeDownload, ARedirectedResumeKeepsItsRangeAndInstalls) {
  const std::string zip = testing::zip_of({{"python/python.exe", testing::random_bytes(300'000)}, {"browsers/", ""}});
  const auto serve = testing::serve_bytes(zip);
  TestHttpServer server([&](const TestRequest& request) {
    if (request.target.starts_with("/cdn/")) return serve(request);
    TestResponse moved;
    moved.status = 302;
    moved.headers = {{"Location", server.url("/cdn" + request.target)}};
    moved.body = "moved";
    return moved;
  }, testing::test_tls_files());
  install.write(kPartFileName, zip.substr(0, 1000));
  auto lock = testing::lock_for(zip, server.url("/releases/runtime/0123456789abcdef.zip"));
  auto done = download_runtime_archive(install.path(), lock, tasks);
  ASSERT_TRUE(done) << done.error();
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].target, "/cdn/releases/runtime/0123456789abcdef.zip");
  EXPECT_EQ(requests[0].header("Range"), "bytes=1000-");
  EXPECT_EQ(requests[1].header("Range"), "bytes=1000-");
  EXPECT_EQ(part_bytes(), zip);

  ASSERT_TRUE(install_runtime_archive(install.path(), part, lock.id));
  EXPECT_TRUE(check_runtime_pack(install.path(), lock.id));
}

TEST_F(RuntimeDownload, RedirectsToHttpAndRedirectLoopsAreRefused) {
  TestHttpServer plain(testing::serve_bytes(archive));
  std::string target;
  TestHttpServer server([&](const TestRequest&) {
    TestResponse moved;
    moved.status = 302;
    moved.headers = {{"Location", target}};
    return moved;
  }, testing::test_tls_files());
  const auto address = server.url("/releases/runtime/0123456789abcdef.zip");
  for (const auto& to : {plain.url("/archive.zip"), address}) {
    target = to;
    std::size_t before = server.requests().size();
    auto done = download_runtime_archive(install.path(), testing::lock_for(archive, address), tasks);
    ASSERT_FALSE(done) << to;
    EXPECT_EQ(done.error(), kCannotDownload) << to;
    EXPECT_FALSE(fs::exists(part)) << to;
    if (to == address) {
      EXPECT_EQ(server.requests().size() - before, 3u * 6u) << "five redirects per attempt";
    }
  }
  EXPECT_TRUE(plain.requests().empty());
}

}  // namespace
}  // namespace plenovar::runtime
