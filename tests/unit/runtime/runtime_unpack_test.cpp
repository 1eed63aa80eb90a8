/*
 * Tests the install of a downloaded runtime archive. install_runtime_archive unpacks the ".part"
 * file into the install folder's "runtime" folder, replaces any earlier runtime, and writes the id
 * as the ".pack" marker. The fixture writes archives with the zip builder or as raw bytes, then
 * checks the resulting tree, the file modes and the error messages. A refused archive must leave
 * the old runtime and the part file exactly as they were. Only a lack of space or a failed write
 * gets the message that asks for space. A separate test fixes the pause schedule of
 * rename_with_retry.
 */
#include "runtime/unpack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "file_size_limit.h"
#include "runtime_fixture.h"
#include "temp_dir.h"
#include "zip_builder.h"

namespace plenovar::runtime {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::ZipItem;

// The runtime id passed to every install; a success writes it as the whole text of
// "runtime/.pack".
constexpr const char* kId = "0123456789ABCDEF";
// The message every broken-archive case expects; only the ".pack" folder case expects a different
// one.
constexpr const char* kBroken = "実行環境のファイルが壊れています";

class RuntimeUnpack : public ::testing::Test {
 protected:
  TempDir root;  // holds the install folder, so escapes one level up are visible too
  fs::path install = root.mkdir("install");
  // The downloaded archive sits beside the runtime folder it replaces.
  fs::path part = install / "runtime.zip.part";

  // Writes the items as a zip at the part path, then installs it with the default pause and
  // limits.
  Status install_archive(const std::vector<ZipItem>& items) {
    testing::write_zip(part, items);
    return install_runtime_archive(install, part, kId);
  }
  std::string read(const fs::path& relative) const { return testing::file_bytes(install / relative); }
};

TEST_F(RuntimeUnpack, SwapsInTheArchiveWithItsMarker) {
  // An installed runtime plus leftover "runtime.new" and "runtime.old" folders; a success must
  // remove all three old trees.
  fs::create_directories(install / "runtime/python");
  std::ofstream(install / "runtime/old.txt") << "old";
  fs::create_directories(install / "runtime.new/leftover");
  fs::create_directories(install / "runtime.old/leftover");

  // The entries cover a compressed executable, a backslash separator, a folder entry, nested
  // folders, a ".." that stays inside, the archive's own ".pack" that the marker must overwrite,
  // and a placeholder name for a duplicate.
  testing::write_zip(part, {{"python/python.exe", "interpreter", true},
                            {"python\\lib.txt", "backslash", false},
                               {"browsers/", ""},
                               {"x/y/z.txt", "deep"},
                               {"a/../b.txt", "lifted"},
                               {".pack", "from the archive"},
                               {"twice.txt", "first"},
                               {"twiceXtxt", "second"}});
  // Renaming the placeholder gives the archive two entries for "twice.txt"; the expected "second"
  // shows that the later entry wins.
  testing::patch_bytes(part, "twiceXtxt", "twice.txt");  // a later entry of the same path
  auto done = install_runtime_archive(install, part, kId);
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(read("runtime/python/python.exe"), "interpreter");
  EXPECT_EQ(read("runtime/python/lib.txt"), "backslash");
  EXPECT_TRUE(fs::is_directory(install / "runtime/browsers"));
  EXPECT_EQ(read("runtime/x/y/z.txt"), "deep");
  // "a/../b.txt" resolves to "b.txt" inside the runtime folder instead of being refused.
  EXPECT_EQ(read("runtime/b.txt"), "lifted");
  // The marker holds the id, not the content of the archive's own ".pack".
  EXPECT_EQ(read("runtime/.pack"), kId);
  EXPECT_EQ(read("runtime/twice.txt"), "second");
  EXPECT_FALSE(fs::exists(install / "runtime/old.txt"));
  EXPECT_FALSE(fs::exists(install / "runtime/leftover"));
  EXPECT_FALSE(fs::exists(install / "runtime.new"));
  EXPECT_FALSE(fs::exists(install / "runtime.old"));
  // A success also removes the part file, unlike every refusal below.
  EXPECT_FALSE(fs::exists(part));
}

TEST_F(RuntimeUnpack, EntriesStoredWithAnExecuteBitStayRunnable) {
  // The last field is the entry's stored Unix mode: 0100755 is a regular file with execute bits,
  // 0100644 one without, and the third entry has no mode.
  ASSERT_TRUE(install_archive({{"python/python.exe", "#!/bin/sh\n", true, 0100755},
                               {"python/lib.txt", "data", true, 0100644},
                               {"plain.txt", "no mode"}}));
  auto executable = [&](const char* relative) {
    auto perms = fs::status(install / "runtime" / relative).permissions();
    // Only the owner execute bit is checked.
    return (perms & fs::perms::owner_exec) != fs::perms::none;
  };
  EXPECT_TRUE(executable("python/python.exe"));
  EXPECT_FALSE(executable("python/lib.txt"));
  EXPECT_FALSE(executable("plain.txt"));
}

// The archives of every refusal, each with the message that names its
// cause: a broken archive, or a disk that cannot take it.
struct Refused {
  std::string what;
  std::string archive;
  std::string message;
};

// Builds a zip with the same writer as the fixture and returns its bytes, so cases can edit them
// in memory.
std::string libzip_archive(const std::vector<ZipItem>& items) {
  TempDir scratch;
  testing::write_zip(scratch.path() / "a.zip", items);
  return testing::file_bytes(scratch.path() / "a.zip");
}

std::vector<Refused> broken_archives() {
  std::vector<Refused> out;
  // Each name would land outside the runtime folder through a parent step, an absolute path, a
  // drive letter or a network share; the good entries around it check that nothing unpacked before
  // it is kept either.
  for (const char* name : {"../evil.txt", "/abs.txt", "C:/x.txt", "\\\\server\\share\\x", "a/../../b.txt",
                           "..\\evil.txt"})
    out.push_back({name, libzip_archive({{"first.txt", "before"}, {name, "payload"}, {"after.txt", "after"}}), kBroken});
  std::string nul = libzip_archive({{"first.txt", "before"}, {"NULXname", "payload"}});
  // The name is stored twice, in the local header and in the central directory, so two
  // replacements are needed; the new name is also eight bytes, so sizes and offsets do not change.
  nul.replace(nul.find("NULXname"), 8, std::string("NUL\0name", 8));
  nul.replace(nul.find("NULXname"), 8, std::string("NUL\0name", 8));
  out.push_back({"a NUL in a name", nul, kBroken});
  out.push_back({"not an archive", "not an archive, though its digest was right", kBroken});

  std::string text;
  // About 200 KB of text, so a point a quarter of the way into the archive lies inside the entry's
  // data, not its headers.
  for (int i = 0; i < 20000; ++i) text += "line " + std::to_string(i) + "\n";
  std::string damaged = libzip_archive({{"data.txt", text, true}});
  // Inverts four bytes there, so the entry no longer unpacks to what its header states.
  for (std::size_t i = damaged.size() / 4; i < damaged.size() / 4 + 4; ++i) damaged[i] = static_cast<char>(~damaged[i]);
  out.push_back({"damaged data", damaged, kBroken});
  // "x" is a file, so "x/y.txt" cannot get its folder.
  out.push_back({"a file where a folder is needed", libzip_archive({{"x", "file"}, {"x/y.txt", "below a file"}}), kBroken});
  using testing::RawEntry;
  // Raw archives can carry names and headers the zip builder would not write.
  out.push_back({"an empty name", testing::raw_zip({RawEntry("", "x")}), kBroken});
  out.push_back({"a name of 300 bytes", testing::raw_zip({RawEntry(std::string(300, 'n'), "x")}), kBroken});

  // 32 MiB of zeros listed 32 times over the same bytes: 1 GiB from a few KiB.
  std::vector<RawEntry> bomb{RawEntry("0.bin", std::string(32 << 20, '\0'), true)};
  // Every later entry points at the data of entry 0 and adds no bytes of its own.
  for (std::size_t i = 1; i < 32; ++i) bomb.push_back(RawEntry(std::to_string(i) + ".bin", "").sharing(0));
  out.push_back({"overlapping entries", testing::raw_zip(bomb), kBroken});
  // The first entry alone: 32 MiB of zeros behind a tiny compressed size.
  out.push_back({"one entry packed a thousand to one", testing::raw_zip({bomb[0]}), kBroken});

  const RawEntry a("a.txt", "aaaa"), b("b.txt", "bbbb");
  // The end record counts one entry while the central directory lists two.
  out.push_back({"an end record that counts one of two", testing::raw_zip({a, b}, 1), kBroken});
  // In each of these cases the local header disagrees with the central directory in one field.
  out.push_back({"a local name that climbs out", testing::raw_zip({a.with_local_name("../../evil.txt")}), kBroken});
  out.push_back({"a local method of its own", testing::raw_zip({a.with_local_method(8)}), kBroken});
  out.push_back({"a local CRC-32 of its own", testing::raw_zip({a.with_local_crc(7)}), kBroken});
  out.push_back({"a local size of its own", testing::raw_zip({a.with_local_size(9)}), kBroken});
  // This case expects the message for a runtime that cannot be prepared, not the broken-archive
  // one.
  out.push_back({"an archive .pack folder where the marker goes",
                 libzip_archive({{"python/python.exe", "i"}, {".pack/", ""}}), "実行環境を準備できません"});
  return out;
}

TEST_F(RuntimeUnpack, RefusedArchivesLeaveTheOldRuntimeAndThePartFileOnly) {
  // Each case starts from a fresh install folder that holds only an old runtime and the case's
  // part file.
  for (const auto& c : broken_archives()) {
    fs::remove_all(install);
    fs::create_directories(install / "runtime");
    std::ofstream(install / "runtime/keep.txt") << "old runtime";
    std::ofstream(part, std::ios::binary) << c.archive;

    auto done = install_runtime_archive(install, part, kId);
    EXPECT_EQ(done.error(), c.message) << c.what;
    // The verified archive stays for a retry; nothing else was left.
    EXPECT_EQ(read("runtime.zip.part"), c.archive) << c.what;
    EXPECT_EQ(read("runtime/keep.txt"), "old runtime") << c.what;
    std::vector<std::string> left;
    // Walking from the root, one level above install, also reveals anything written beside the
    // install folder.
    for (const auto& entry : fs::recursive_directory_iterator(root.path()))
      left.push_back(fs::relative(entry.path(), root.path()).generic_string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"install", "install/runtime", "install/runtime.zip.part",
                                              "install/runtime/keep.txt"}))
        << c.what;
  }
  // The absolute name must not have been written at the filesystem root.
  EXPECT_FALSE(fs::exists("/abs.txt"));
}

TEST_F(RuntimeUnpack, OnlyAFullDiskOrAFailedWriteAsksForSpace) {
  constexpr const char* kSpace = "実行環境を展開できません。空き容量を確認してください";
  // Random bytes do not compress, so "big.bin" needs its full 256 KiB on disk.
  std::string data = testing::random_bytes(256 * 1024);
  const std::vector<ZipItem> archive{{"small.txt", "small"}, {"big.bin", data, true}};

  platform::UnpackLimits little_free;
  // Reports 1000 bytes free, far below what the archive needs, so the install stops before any
  // "runtime.new" exists.
  little_free.free_space = [](const fs::path&) { return std::optional<std::uint64_t>(1000); };
  testing::write_zip(part, archive);
  EXPECT_EQ(install_runtime_archive(install, part, kId, sleep_pause, little_free).error(), kSpace);
  EXPECT_FALSE(fs::exists(install / "runtime.new"));

  {
    // Limits the size of any file this process writes to 64 KiB, so writing "big.bin" fails
    // partway.
    testing::ScopedFileSizeLimit limit(64 * 1024);
    EXPECT_EQ(install_runtime_archive(install, part, kId).error(), kSpace);
  }
  EXPECT_FALSE(fs::exists(install / "runtime.new"));
  EXPECT_TRUE(fs::exists(part));

  // The same part file then installs, which shows that both refusals kept it intact.
  ASSERT_TRUE(install_runtime_archive(install, part, kId));
  EXPECT_EQ(read("runtime/big.bin"), data);
}

TEST(RenameWithRetry, FiveTriesTwoSecondsApart) {
  TempDir dir;
  std::vector<std::chrono::milliseconds> pauses;
  // The source never exists: five tries give four pauses of two seconds each, then the message
  // that asks for a restart.
  auto failed = rename_with_retry(dir.path() / "missing", dir.path() / "to",
                                  [&](std::chrono::milliseconds pause) { pauses.push_back(pause); });
  EXPECT_EQ(failed.error(), "実行環境を入れ替えられません。PCを再起動してからお試しください");
  EXPECT_EQ(pauses, std::vector<std::chrono::milliseconds>(4, std::chrono::seconds(2)));

  int pause_count = 0;
  // The source appears during the second pause, so the third try succeeds and no third pause
  // happens.
  auto later = rename_with_retry(dir.path() / "from", dir.path() / "to", [&](std::chrono::milliseconds) {
    if (++pause_count == 2) dir.mkdir("from");
  });
  EXPECT_TRUE(later);
  EXPECT_EQ(pause_count, 2);
  EXPECT_TRUE(fs::is_directory(dir.path() / "to"));
}

}  // namespace
}  // namespace plenovar::runtime
