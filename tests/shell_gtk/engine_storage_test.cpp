// The engine's storage and cache folders are this user's alone: the cache
// keeps whatever answer a page fetched with the connection key that the
// server lets it cache.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include <glib.h>

#include "shell/gtk/private_folder.h"
#include "shell_fixture.h"

namespace plenovar::testing {
namespace {

namespace fs = std::filesystem;

// A file below `folder` that holds `text`.
bool some_file_holds(const fs::path& folder, const std::string& text) {
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    if (!it->is_regular_file(error)) continue;
    std::ifstream file(it->path(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (bytes.find(text) != std::string::npos) return true;
  }
  return false;
}

struct stat status_of(const fs::path& path) {
  struct stat status{};
  EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
  return status;
}

TEST(EngineStorage, FoldersAreTheUsersAloneWithAKeyedAnswerCachedInThem) {
  // GLib reads these once: run alone (as ctest does), the engine's folders
  // land here and nowhere else.
  TempDir homes;
  ScopedEnv data_home("XDG_DATA_HOME", (homes.path() / "data").c_str());
  ScopedEnv cache_home("XDG_CACHE_HOME", (homes.path() / "cache").c_str());
  const std::string identifier = "jp.plenovar.storage-test-" + std::to_string(getpid());
  const fs::path data = fs::path(g_get_user_data_dir()) / identifier;
  const fs::path cache = fs::path(g_get_user_cache_dir()) / identifier;
  // A folder that an earlier run left open to others.
  fs::create_directories(data);
  ASSERT_EQ(chmod(data.c_str(), 0755), 0);

  const std::string key = "Bearer key-" + std::to_string(std::random_device{}());
  StaticServer server;
  server.add("page.html", R"(<!doctype html><script>
fetch('/keyed', { headers: { Authorization: ')" + key + R"(' } })
  .then((answer) => answer.text()).then((text) => __PLENOVAR__.invoke('report', { text }));
</script>)");

  ShellTest test;
  test.identifier = identifier;
  grant_remote(test.permissions, "report", server.origin() + "/*", {"main"});
  auto window = app_window("main", "unused.html");
  window.webview.address = shell::PageAddress::external(server.origin() + "/page.html");
  test.configured_windows = {window};
  // Once the page has its answer, wait for the engine to write it out.
  struct Watch {
    fs::path cache;
    std::string key;
    shell::App* app;
  } watch{cache, key, nullptr};
  unsigned source = 0;
  test.on_recorded = [&](shell::App& app, const RecordedCall&) {
    if (source) return;
    watch.app = &app;
    source = g_timeout_add(100, [](void* data) -> int {
      auto* w = static_cast<Watch*>(data);
      if (!some_file_holds(w->cache, w->key)) return G_SOURCE_CONTINUE;
      w->app->exit(0);
      return G_SOURCE_REMOVE;
    }, &watch);
  };

  EXPECT_EQ(test.run(60000), 0) << "the engine never wrote the keyed answer to its cache";
  if (source && g_main_context_find_source_by_id(nullptr, source)) g_source_remove(source);
  auto reports = test.calls_of("report");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].args.value("text", ""), key);
  EXPECT_TRUE(some_file_holds(cache, key));
  for (const auto& folder : {data, cache}) {
    SCOPED_TRACE(folder.string());
    auto status = status_of(folder);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    EXPECT_EQ(status.st_uid, geteuid());
    EXPECT_EQ(status.st_mode & 0777, 0700u);
  }
  std::error_code ignored;
  fs::remove_all(data, ignored);
  fs::remove_all(cache, ignored);
}

TEST(EngineStorage, APrivateFolderIsMadeTightenedOrRefused) {
  using shell::gtk::make_private_folder;
  TempDir dir;
  auto fresh = dir.path() / "missing" / "parents" / "folder";
  ASSERT_TRUE(make_private_folder(fresh));
  EXPECT_EQ(status_of(fresh).st_mode & 0777, 0700u);

  auto open = dir.mkdir("open");
  ASSERT_EQ(chmod(open.c_str(), 0775), 0);
  ASSERT_TRUE(make_private_folder(open));
  EXPECT_EQ(status_of(open).st_mode & 0777, 0700u);

  // A link is refused, whatever it points at, and its target is left as
  // it is.
  auto target = dir.mkdir("target");
  ASSERT_EQ(chmod(target.c_str(), 0755), 0);
  fs::create_directory_symlink(target, dir.path() / "link");
  EXPECT_FALSE(make_private_folder(dir.path() / "link"));
  EXPECT_EQ(status_of(target).st_mode & 0777, 0755u);
  dir.write("file", "x");
  EXPECT_FALSE(make_private_folder(dir.path() / "file"));
}

}  // namespace
}  // namespace plenovar::testing
