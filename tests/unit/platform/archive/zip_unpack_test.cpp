/*
 * Tests unpack_zip against archives built by the zip_builder helpers, some of them then patched
 * byte by byte. A fixture gives each test a temporary folder that holds the archive path and the
 * output folder, plus helpers that rebuild the d<i%12>/f<i>.txt path of entry i. The tests cover
 * how entries that share a name resolve, which error wins when several entries fail, the ratio and
 * free-space limits checked before any output exists, and names that cannot map to a file under
 * the target.
 */
#include "platform/archive/zip_unpack.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "file_size_limit.h"
#include "runtime_fixture.h"
#include "temp_dir.h"
#include "zip_builder.h"

namespace plenovar::platform {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::ZipItem;

// Enough entries for many batches, so that several threads share the work.
constexpr int kEntries = 600;

// Zero-padded to five digits, so payload(42) is "payload-00042". Each entry gets different
// contents, so a file written to the wrong place is caught.
std::string payload(int i) {
  char text[32];
  std::snprintf(text, sizeof text, "payload-%05d", i);
  return text;
}

// Spreads the entries over twelve folders by i % 12, so entry 25 is d1/f25.txt. Every other entry
// has its third field set.
std::vector<ZipItem> many_entries() {
  std::vector<ZipItem> items;
  for (int i = 0; i < kEntries; ++i)
    items.push_back({"d" + std::to_string(i % 12) + "/f" + std::to_string(i) + ".txt", payload(i), i % 2 == 0});
  return items;
}

class ZipUnpack : public ::testing::Test {
 protected:
  TempDir dir;
  fs::path archive = dir.path() / "a.zip";
  fs::path target = dir.path() / "out";

  // Rebuilds entry i's path the same way many_entries names it, so i must be below kEntries.
  std::string read(int i) const {
    return testing::file_bytes(target / ("d" + std::to_string(i % 12)) / ("f" + std::to_string(i) + ".txt"));
  }
  bool exists(int i) const {
    return fs::exists(target / ("d" + std::to_string(i % 12)) / ("f" + std::to_string(i) + ".txt"));
  }
};

TEST_F(ZipUnpack, EveryEntryLandsAndTheLastOfAPathWins) {
  auto items = many_entries();
  // One path three times, far apart: the threads meet it in any order.
  items[5] = {"same1.txt", "first", true};
  items[300] = {"same2.txt", "second", false};
  items[kEntries - 2] = {"same3.txt", "last", true};
  testing::write_zip(archive, items);
  // The patch gives all three entries one path. The entry last in directory order, index kEntries
  // - 2, must be the one that remains.
  for (const char* name : {"same1.txt", "same2.txt", "same3.txt"}) testing::patch_bytes(archive, name, "samex.txt");

  ASSERT_TRUE(unpack_zip(archive, target));
  for (int i = 0; i < kEntries; ++i) {
    // These three indices no longer hold their own path.
    if (i == 5 || i == 300 || i == kEntries - 2) continue;
    ASSERT_EQ(read(i), payload(i)) << i;
  }
  EXPECT_EQ(testing::file_bytes(target / "samex.txt"), "last");
}

TEST_F(ZipUnpack, TheFirstFailureInDirectoryOrderIsTheAnswer) {
  // A damaged local header is a broken archive; an entry too large to write
  // (past the file size limit below) is a write failure.
  struct Case {
    int unreadable_header;
    int too_large;
    UnpackError error;
  };
  constexpr std::size_t kLimit = 64 * 1024;
  // The same two entries swap roles. Whichever bad entry comes first in directory order, 301 in
  // both cases, decides the error.
  for (const auto& c : {Case{301, 551, UnpackError::broken}, Case{551, 301, UnpackError::cannot_write}}) {
    auto items = many_entries();
    // Twice kLimit, so writing this entry goes past the file size limit set below.
    items[c.too_large].data = testing::random_bytes(2 * kLimit);
    testing::write_zip(archive, items);
    std::string bytes = testing::file_bytes(archive);
    std::size_t header = 0;
    // Each pass searches from 4 bytes past the last signature found. Pass i therefore lands on
    // entry i's local header, and the loop ends on the header of entry unreadable_header.
    for (int i = 0; i <= c.unreadable_header; ++i) header = bytes.find("PK\x03\x04", i == 0 ? 0 : header + 4);
    // Changes the last byte of the local header signature, so that entry's header no longer reads.
    bytes[header + 3] = '\x05';
    auto patched = dir.write("patched.zip", bytes);

    fs::remove_all(target);
    // The limit is set only after the archive and the patched copy are written, so only unpacking
    // meets it.
    testing::ScopedFileSizeLimit limit(kLimit);
    auto done = unpack_zip(patched, target);
    EXPECT_EQ(done.error(), c.error) << c.unreadable_header;
    int first = std::min(c.unreadable_header, c.too_large);
    // Every entry before the first failure must be complete.
    for (int i = 0; i < first; ++i) ASSERT_TRUE(exists(i)) << "entries before the failure are unpacked: " << i;
  }
}

TEST_F(ZipUnpack, SizeAndSpaceAreBoundedBeforeAnythingIsWritten) {
  // 8 MiB of zeros pack into some 8 KiB, a thousand to one.
  testing::write_zip(archive, {{"small.txt", "small"}, {"zeros.bin", std::string(8 << 20, '\0'), true}});
  // The total unpacked size of both entries: 8 MiB of zeros plus the five bytes of "small".
  constexpr std::uint64_t kUnpacked = (8 << 20) + 5;
  struct Case {
    const char* what;
    std::uint64_t ratio;
    std::optional<std::uint64_t> free;
    std::expected<void, UnpackError> outcome;
  };
  // Free space equal to kUnpacked passes and one byte less fails, so an exact fit is allowed. The
  // default ratio refuses this archive while 2000 admits it, and with no free-space figure the
  // space is not checked.
  const Case cases[] = {
      {"packed past the ratio", UnpackLimits{}.most_per_archive_byte, kUnpacked, std::unexpected(UnpackError::broken)},
      {"a ratio of nothing", 0, kUnpacked, std::unexpected(UnpackError::broken)},
      {"more than the disk has free", 2000, kUnpacked - 1, std::unexpected(UnpackError::cannot_write)},
      {"within both", 2000, kUnpacked, {}},
      {"free space unknown", 2000, std::nullopt, {}},
  };
  for (const auto& c : cases) {
    fs::remove_all(target);
    // The free_space callback replaces the real query, so each case sets how much the disk seems
    // to hold.
    UnpackLimits limits{.most_per_archive_byte = c.ratio, .free_space = [&c](const fs::path&) { return c.free; }};
    EXPECT_EQ(unpack_zip(archive, target, limits), c.outcome) << c.what;
    // A refused archive must leave no target folder behind.
    EXPECT_EQ(fs::exists(target), c.outcome.has_value()) << c.what;
  }
}

TEST_F(ZipUnpack, NamesThatNameNoFileAreABrokenArchive) {
  // A single name of 256 characters.
  std::string long_name(256, 'n');
  std::string long_path;
  // Twenty folders of 250 characters each, plus x.txt: 5025 characters in all.
  for (int i = 0; i < 20; ++i) long_path += std::string(250, 'p') + "/";
  long_path += "x.txt";
  struct Case {
    const char* what;
    std::vector<testing::RawEntry> entries;
  };
  using testing::RawEntry;
  const Case cases[] = {
      {"an empty name", {RawEntry("", "x")}},
      {"\".\"", {RawEntry(".", "x")}},
      {"a name that comes back to the top", {RawEntry("a/..", "x")}},
      {"a name longer than a file system takes", {RawEntry(long_name, "x")}},
      {"a path longer than a file system takes", {RawEntry(long_path, "x")}},
      {"a file, then a file below it", {RawEntry("x", "file"), RawEntry("x/y.txt", "below")}},
      {"a folder, then a file of its name", {RawEntry("x/", ""), RawEntry("x", "file")}},
      {"a file, then a folder of its name", {RawEntry("x", "file"), RawEntry("x/", "")}},
  };
  for (const auto& c : cases) {
    fs::remove_all(target);
    auto file = dir.write("names.zip", testing::raw_zip(c.entries));
    // Every case must give broken. This includes the two-entry cases, where each name is fine
    // alone but one makes a file where the other needs a folder, or the reverse.
    EXPECT_EQ(unpack_zip(file, target).error(), UnpackError::broken) << c.what;
  }
  // A folder entry for the top itself is harmless.
  fs::remove_all(target);
  // "./" names the target itself, so it is not treated as a name that names no file.
  auto file = dir.write("top.zip", testing::raw_zip({RawEntry("./", ""), RawEntry("a.txt", "a")}));
  EXPECT_TRUE(unpack_zip(file, target));
}

}  // namespace
}  // namespace plenovar::platform
