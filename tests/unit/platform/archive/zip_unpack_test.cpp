#include "platform/archive/zip_unpack.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "temp_dir.h"
#include "zip_builder.h"

namespace plenovar::platform {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::ZipItem;

// Enough entries for many batches, so that several threads share the work.
constexpr int kEntries = 600;

std::string payload(int i) {
  char text[32];
  std::snprintf(text, sizeof text, "payload-%05d", i);
  return text;
}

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
  for (const char* name : {"same1.txt", "same2.txt", "same3.txt"}) testing::patch_bytes(archive, name, "samex.txt");

  ASSERT_TRUE(unpack_zip(archive, target));
  for (int i = 0; i < kEntries; ++i) {
    if (i == 5 || i == 300 || i == kEntries - 2) continue;
    ASSERT_EQ(read(i), payload(i)) << i;
  }
  EXPECT_EQ(testing::file_bytes(target / "samex.txt"), "last");
}

TEST_F(ZipUnpack, TheFirstFailureInDirectoryOrderIsTheAnswer) {
  struct Case {
    int unreadable_header;
    int damaged_data;
    UnpackError error;
  };
  for (const auto& c : {Case{301, 551, UnpackError::broken}, Case{551, 301, UnpackError::cannot_write}}) {
    testing::write_zip(archive, many_entries());
    std::string bytes = testing::file_bytes(archive);
    std::size_t header = 0;
    for (int i = 0; i <= c.unreadable_header; ++i) header = bytes.find("PK\x03\x04", i == 0 ? 0 : header + 4);
    bytes[header + 3] = '\x05';
    std::string damaged = payload(c.damaged_data);
    bytes.replace(bytes.find(damaged), damaged.size(), "payload-XXXXX");
    auto patched = dir.write("patched.zip", bytes);

    fs::remove_all(target);
    auto done = unpack_zip(patched, target);
    EXPECT_EQ(done.error(), c.error) << c.unreadable_header;
    int first = std::min(c.unreadable_header, c.damaged_data);
    for (int i = 0; i < first; ++i) ASSERT_TRUE(exists(i)) << "entries before the failure are unpacked: " << i;
  }
}

}  // namespace
}  // namespace plenovar::platform
