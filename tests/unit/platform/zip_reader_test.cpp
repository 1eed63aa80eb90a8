#include "platform/zip_reader.h"

#include <gtest/gtest.h>

#include "temp_dir.h"
#include "zip_builder.h"

namespace plenovar::platform {
namespace {

using testing::TempDir;
using testing::ZipItem;

Result<std::string> read_entry(ZipArchive& archive, std::size_t index) {
  auto entry = archive.open_entry(index);
  if (!entry) return fail(entry.error());
  std::string data;
  char buffer[1000];
  for (;;) {
    auto n = entry->read(buffer);
    if (!n) return fail(n.error());
    if (*n == 0) return data;
    data.append(buffer, *n);
  }
}

std::string big_text() {
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "line " + std::to_string(i) + "\n";
  return text;
}

TEST(ZipReader, StoredAndDeflateEntriesInDirectoryOrder) {
  TempDir dir;
  auto file = dir.path() / "a.zip";
  std::string text = big_text();
  testing::write_zip(file, {{"stored.txt", "plain", false}, {"dir/", ""}, {"dir\\deflated.txt", text, true}});

  auto archive = ZipArchive::open(file);
  ASSERT_TRUE(archive);
  ASSERT_EQ(archive->entry_count(), 3u);
  EXPECT_EQ(archive->entry_name(0), "stored.txt");
  EXPECT_EQ(archive->entry_name(1), "dir/");
  EXPECT_EQ(archive->entry_name(2), "dir\\deflated.txt");
  EXPECT_EQ(*read_entry(*archive, 0), "plain");
  EXPECT_EQ(*read_entry(*archive, 1), "");
  EXPECT_EQ(*read_entry(*archive, 2), text);
}

TEST(ZipReader, OpensFromMemoryAsFromAFile) {
  TempDir dir;
  auto file = dir.path() / "a.zip";
  std::string text = big_text();
  testing::write_zip(file, {{"stored.txt", "plain", false}, {"dir/", ""}, {"deflated.txt", text, true}});
  const std::string bytes = testing::file_bytes(file);

  auto archive = ZipArchive::open_in_memory(bytes);
  ASSERT_TRUE(archive);
  ASSERT_EQ(archive->entry_count(), 3u);
  EXPECT_EQ(archive->entry_name(2), "deflated.txt");
  EXPECT_EQ(*read_entry(*archive, 0), "plain");
  EXPECT_EQ(*read_entry(*archive, 2), text);
  EXPECT_EQ(ZipArchive::open_in_memory(std::string_view("not an archive")).error(), ZipOpenError::not_a_zip);
  EXPECT_EQ(ZipArchive::open_in_memory(std::string_view(bytes).substr(0, bytes.size() - 30)).error(),
            ZipOpenError::not_a_zip);
}

TEST(ZipReader, NulInsideANameIsKeptNotTurnedIntoASpace) {
  TempDir dir;
  auto file = dir.path() / "nul.zip";
  testing::write_zip(file, {{"evilXname.txt", "x"}});
  testing::patch_bytes(file, "evilXname", std::string("evil\0name", 9));

  auto archive = ZipArchive::open(file);
  ASSERT_TRUE(archive);
  EXPECT_EQ(archive->entry_name(0), std::string("evil\0name.txt", 13));
}

TEST(ZipReader, DamagedDataFailsTheStreamAtItsEnd) {
  TempDir dir;
  auto stored = dir.path() / "stored.zip";
  testing::write_zip(stored, {{"a.txt", "0123456789abcdef", false}});
  testing::patch_bytes(stored, "0123456789", "0123456788");
  auto archive = ZipArchive::open(stored);
  ASSERT_TRUE(archive);
  EXPECT_FALSE(read_entry(*archive, 0));

  auto deflated = dir.path() / "deflated.zip";
  std::string text = big_text();
  testing::write_zip(deflated, {{"a.txt", text, true}});
  std::string bytes = testing::file_bytes(deflated);
  // Flip bytes in the middle of the compressed data.
  std::size_t middle = bytes.size() / 2;
  std::string original = bytes.substr(middle, 4);
  std::string flipped = original;
  for (char& c : flipped) c = static_cast<char>(~c);
  testing::patch_bytes(deflated, original, flipped);
  auto damaged = ZipArchive::open(deflated);
  ASSERT_TRUE(damaged);
  EXPECT_FALSE(read_entry(*damaged, 0));
}

TEST(ZipReader, UnsupportedMethodCannotBeOpened) {
  TempDir dir;
  auto file = dir.path() / "method.zip";
  testing::write_zip(file, {{"a.txt", "data", false}});
  std::string bytes = testing::file_bytes(file);
  // Method 98 (PPMd) in the local header (offset 8) and the directory entry (offset 10).
  bytes[8] = 98;
  std::size_t directory = bytes.find("PK\x01\x02");
  bytes[directory + 10] = 98;
  TempDir out;
  auto patched = out.write("patched.zip", bytes);
  auto archive = ZipArchive::open(patched);
  ASSERT_TRUE(archive);
  EXPECT_FALSE(archive->open_entry(0));
}

// 0xFFFF in the entry count is a count like any other unless a zip64
// locator says otherwise.
TEST(ZipReader, ReadsExactly65535EntriesWithoutAZip64Record) {
  std::vector<std::string> names;
  for (int i = 0; i < 0xFFFF; ++i) names.push_back("f/" + std::to_string(i));
  TempDir dir;
  auto archive = ZipArchive::open(dir.write("many.zip", testing::plain_zip(names)));
  ASSERT_TRUE(archive);
  ASSERT_EQ(archive->entry_count(), 65535u);
  EXPECT_EQ(archive->entry_name(65534), "f/65534");
  EXPECT_EQ(read_entry(*archive, 65534), "");
}

TEST(ZipReader, OpenFailuresAreTold) {
  TempDir dir;
  EXPECT_EQ(ZipArchive::open(dir.path() / "missing.zip").error(), ZipOpenError::unreadable);
  EXPECT_EQ(ZipArchive::open(dir.write("text.zip", "this is not an archive")).error(), ZipOpenError::not_a_zip);
  EXPECT_EQ(ZipArchive::open(dir.write("empty.zip", "")).error(), ZipOpenError::not_a_zip);

  auto truncated = dir.path() / "truncated.zip";
  testing::write_zip(truncated, {{"a.txt", "data"}});
  std::string bytes = testing::file_bytes(truncated);
  EXPECT_EQ(ZipArchive::open(dir.write("cut.zip", bytes.substr(0, bytes.size() - 30))).error(),
            ZipOpenError::not_a_zip);
}

}  // namespace
}  // namespace plenovar::platform
