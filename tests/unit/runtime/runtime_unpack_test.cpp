#include "runtime/unpack.h"

#include <gtest/gtest.h>

#include <fstream>

#include "temp_dir.h"
#include "zip_builder.h"

namespace plenovar::runtime {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::ZipItem;

constexpr const char* kId = "0123456789ABCDEF";
constexpr const char* kBroken = "実行環境のファイルが壊れています";

class RuntimeUnpack : public ::testing::Test {
 protected:
  TempDir root;  // holds the install folder, so escapes one level up are visible too
  fs::path install = root.mkdir("install");
  fs::path part = install / "runtime.zip.part";

  Status install_archive(const std::vector<ZipItem>& items) {
    testing::write_zip(part, items);
    return install_runtime_archive(install, part, kId);
  }
  std::string read(const fs::path& relative) const { return testing::file_bytes(install / relative); }
};

TEST_F(RuntimeUnpack, SwapsInTheArchiveWithItsMarker) {
  fs::create_directories(install / "runtime/python");
  std::ofstream(install / "runtime/old.txt") << "old";
  fs::create_directories(install / "runtime.new/leftover");
  fs::create_directories(install / "runtime.old/leftover");

  testing::write_zip(part, {{"python/python.exe", "interpreter", true},
                            {"python\\lib.txt", "backslash", false},
                               {"browsers/", ""},
                               {"x/y/z.txt", "deep"},
                               {"a/../b.txt", "lifted"},
                               {".pack", "from the archive"},
                               {"twice.txt", "first"},
                               {"twiceXtxt", "second"}});
  testing::patch_bytes(part, "twiceXtxt", "twice.txt");  // a later entry of the same path
  auto done = install_runtime_archive(install, part, kId);
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(read("runtime/python/python.exe"), "interpreter");
  EXPECT_EQ(read("runtime/python/lib.txt"), "backslash");
  EXPECT_TRUE(fs::is_directory(install / "runtime/browsers"));
  EXPECT_EQ(read("runtime/x/y/z.txt"), "deep");
  EXPECT_EQ(read("runtime/b.txt"), "lifted");
  EXPECT_EQ(read("runtime/.pack"), kId);
  EXPECT_EQ(read("runtime/twice.txt"), "second");
  EXPECT_FALSE(fs::exists(install / "runtime/old.txt"));
  EXPECT_FALSE(fs::exists(install / "runtime/leftover"));
  EXPECT_FALSE(fs::exists(install / "runtime.new"));
  EXPECT_FALSE(fs::exists(install / "runtime.old"));
  EXPECT_FALSE(fs::exists(part));
}

TEST_F(RuntimeUnpack, EntriesStoredWithAnExecuteBitStayRunnable) {
  ASSERT_TRUE(install_archive({{"python/python.exe", "#!/bin/sh\n", true, 0100755},
                               {"python/lib.txt", "data", true, 0100644},
                               {"plain.txt", "no mode"}}));
  auto executable = [&](const char* relative) {
    auto perms = fs::status(install / "runtime" / relative).permissions();
    return (perms & fs::perms::owner_exec) != fs::perms::none;
  };
  EXPECT_TRUE(executable("python/python.exe"));
  EXPECT_FALSE(executable("python/lib.txt"));
  EXPECT_FALSE(executable("plain.txt"));
}

TEST_F(RuntimeUnpack, HostileNamesAreRefusedBeforeAnythingEscapes) {
  const std::string hostile[] = {"../evil.txt", "/abs.txt", "C:/x.txt", "\\\\server\\share\\x",
                                 "a/../../b.txt", "..\\evil.txt", "NULXname"};
  for (const auto& name : hostile) {
    fs::create_directories(install / "runtime");
    std::ofstream(install / "runtime/keep.txt") << "old runtime";
    testing::write_zip(part, {{"first.txt", "before"}, {name, "payload"}, {"after.txt", "after"}});
    if (name == "NULXname") testing::patch_bytes(part, "NULXname", std::string("NUL\0name", 8));

    auto done = install_runtime_archive(install, part, kId);
    EXPECT_EQ(done.error(), kBroken) << name;
    EXPECT_EQ(read("runtime.new/first.txt"), "before") << name;
    EXPECT_FALSE(fs::exists(install / "runtime.new/after.txt")) << name;
    EXPECT_EQ(read("runtime/keep.txt"), "old runtime") << name;
    EXPECT_TRUE(fs::exists(part)) << name;
    // Nothing landed anywhere but in runtime.new.
    for (const auto& entry : fs::recursive_directory_iterator(root.path())) {
      auto relative = fs::relative(entry.path(), root.path()).generic_string();
      EXPECT_TRUE(relative == "install" || relative.starts_with("install/runtime") ||
                  relative == "install/runtime.zip.part")
          << name << ": " << relative;
      EXPECT_EQ(relative.find("payload"), std::string::npos);
    }
    EXPECT_FALSE(fs::exists("/abs.txt"));
    EXPECT_FALSE(fs::exists(root.path() / "evil.txt"));
    EXPECT_FALSE(fs::exists(root.path() / "b.txt"));
  }
}

TEST_F(RuntimeUnpack, ArchiveFailuresAndTheirMessages) {
  EXPECT_EQ(install_runtime_archive(install, part, kId).error(), "一時ファイルを読めません");

  std::ofstream(part) << "not an archive, though its digest was right";
  EXPECT_EQ(install_runtime_archive(install, part, kId).error(), kBroken);

  std::string text;
  for (int i = 0; i < 20000; ++i) text += "line " + std::to_string(i) + "\n";
  testing::write_zip(part, {{"data.txt", text, true}});
  std::string bytes = testing::file_bytes(part);
  std::string original = bytes.substr(bytes.size() / 2, 4), flipped = original;
  for (char& c : flipped) c = static_cast<char>(~c);
  testing::patch_bytes(part, original, flipped);
  EXPECT_EQ(install_runtime_archive(install, part, kId).error(),
            "実行環境を展開できません。空き容量を確認してください");

  // A file entry where a folder is needed.
  EXPECT_EQ(install_archive({{"x", "file"}, {"x/y.txt", "below a file"}}).error(),
            "実行環境を展開できません。空き容量を確認してください");

  // The archive's own ".pack" folder keeps the marker from being written.
  EXPECT_EQ(install_archive({{"python/python.exe", "i"}, {".pack/", ""}}).error(), "実行環境を準備できません");
  EXPECT_FALSE(fs::exists(install / "runtime"));
}

TEST(RenameWithRetry, FiveTriesTwoSecondsApart) {
  TempDir dir;
  std::vector<std::chrono::milliseconds> pauses;
  auto failed = rename_with_retry(dir.path() / "missing", dir.path() / "to",
                                  [&](std::chrono::milliseconds pause) { pauses.push_back(pause); });
  EXPECT_EQ(failed.error(), "実行環境を入れ替えられません。PCを再起動してからお試しください");
  EXPECT_EQ(pauses, std::vector<std::chrono::milliseconds>(4, std::chrono::seconds(2)));

  int pause_count = 0;
  auto later = rename_with_retry(dir.path() / "from", dir.path() / "to", [&](std::chrono::milliseconds) {
    if (++pause_count == 2) dir.mkdir("from");
  });
  EXPECT_TRUE(later);
  EXPECT_EQ(pause_count, 2);
  EXPECT_TRUE(fs::is_directory(dir.path() / "to"));
}

}  // namespace
}  // namespace plenovar::runtime
