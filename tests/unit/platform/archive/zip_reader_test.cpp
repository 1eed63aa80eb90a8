#include "platform/archive/zip_reader.h"

#include <gtest/gtest.h>

#include <cstring>

#include <zlib.h>

#include "temp_dir.h"
#include "zip_builder.h"

namespace plenovar::platform {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::ZipItem;

struct ReadEntry {
  std::string name;
  bool executable = false;
  Result<std::string> data;
};

// Every entry in directory order, each read to its end (or its failure).
Result<std::vector<ReadEntry>> read_all(const ZipArchive& archive) {
  ZipDirectoryCursor cursor(archive);
  ZipEntryReader reader(archive);
  std::vector<ReadEntry> out;
  for (;;) {
    auto entry = cursor.next();
    if (!entry) return fail(entry.error());
    if (!*entry) return out;
    ReadEntry read{std::string((*entry)->name), (*entry)->executable, std::string()};
    if (auto opened = reader.open(**entry); !opened) {
      read.data = fail("open: " + opened.error());
    } else {
      std::string data;
      auto copied = reader.copy([&](std::span<const char> piece) {
        data.append(piece.data(), piece.size());
        return true;
      });
      read.data = copied ? Result<std::string>(data) : fail(copied.error());
    }
    out.push_back(std::move(read));
  }
}

Result<std::vector<ReadEntry>> read_file(const fs::path& file) {
  auto archive = ZipArchive::open(file);
  if (!archive) return fail("cannot open");
  return read_all(*archive);
}

std::string big_text() {
  std::string text;
  for (int i = 0; i < 60000; ++i) text += "line " + std::to_string(i) + "\n";
  return text;  // larger than a block, so it crosses block boundaries
}

void put_le(std::string& bytes, std::size_t at, std::uint64_t value, int width) {
  for (int i = 0; i < width; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

TEST(ZipReader, StoredAndDeflatedEntriesInDirectoryOrder) {
  TempDir dir;
  auto file = dir.path() / "a.zip";
  std::string text = big_text();
  testing::write_zip(file, {{"stored.txt", "plain", false},
                            {"dir/", ""},
                            {"dir\\deflated.txt", text, true},
                            {"run.sh", "#!/bin/sh\n", true, 0100755},
                            {"empty.txt", "", true}});
  auto entries = read_file(file);
  ASSERT_TRUE(entries) << entries.error();
  ASSERT_EQ(entries->size(), 5u);
  const char* names[] = {"stored.txt", "dir/", "dir\\deflated.txt", "run.sh", "empty.txt"};
  const std::string data[] = {"plain", "", text, "#!/bin/sh\n", ""};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ((*entries)[i].name, names[i]);
    EXPECT_EQ((*entries)[i].data, Result<std::string>(data[i])) << names[i];
    EXPECT_EQ((*entries)[i].executable, i == 3) << names[i];
  }
}

TEST(ZipReader, OpensFromMemoryAsFromAFile) {
  TempDir dir;
  auto file = dir.path() / "a.zip";
  std::string text = big_text();
  testing::write_zip(file, {{"stored.txt", "plain", false}, {"dir/", ""}, {"deflated.txt", text, true}});
  const std::string bytes = testing::file_bytes(file);

  auto archive = ZipArchive::open_in_memory(bytes);
  ASSERT_TRUE(archive);
  auto from_memory = read_all(*archive);
  ASSERT_TRUE(from_memory) << from_memory.error();
  auto from_file = read_file(file);
  ASSERT_EQ(from_memory->size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(from_memory->at(i).name, from_file->at(i).name);
    EXPECT_EQ(from_memory->at(i).data, from_file->at(i).data);
  }
  EXPECT_EQ(from_memory->at(2).data, Result<std::string>(text));
  EXPECT_EQ(ZipArchive::open_in_memory(std::string_view("not an archive")).error(), ZipOpenError::not_a_zip);
  EXPECT_EQ(ZipArchive::open_in_memory(std::string_view(bytes).substr(0, bytes.size() - 30)).error(),
            ZipOpenError::not_a_zip);
}

TEST(ZipReader, NulInsideANameIsKept) {
  TempDir dir;
  auto file = dir.path() / "nul.zip";
  testing::write_zip(file, {{"evilXname.txt", "x"}});
  testing::patch_bytes(file, "evilXname", std::string("evil\0name", 9));
  auto entries = read_file(file);
  ASSERT_TRUE(entries);
  EXPECT_EQ(entries->at(0).name, std::string("evil\0name.txt", 13));
}

TEST(ZipReader, DamagedDataFailsTheCopy) {
  TempDir dir;
  auto stored = dir.path() / "stored.zip";
  testing::write_zip(stored, {{"a.txt", "0123456789abcdef", false}});
  testing::patch_bytes(stored, "0123456789", "0123456788");
  EXPECT_FALSE(read_file(stored)->at(0).data) << "the CRC-32 differs";

  auto deflated = dir.path() / "deflated.zip";
  std::string text = big_text();
  testing::write_zip(deflated, {{"a.txt", text, true}});
  std::string bytes = testing::file_bytes(deflated);
  std::string original = bytes.substr(bytes.size() / 2, 4), flipped = original;
  for (char& c : flipped) c = static_cast<char>(~c);
  testing::patch_bytes(deflated, original, flipped);
  EXPECT_FALSE(read_file(deflated)->at(0).data);
}

TEST(ZipReader, NoByteBeyondTheDeclaredLengthIsHandedOver) {
  TempDir dir;
  auto file = dir.path() / "long.zip";
  testing::write_zip(file, {{"a.txt", std::string(100000, 'a'), true}});
  std::string bytes = testing::file_bytes(file);
  put_le(bytes, bytes.find("PK\x01\x02") + 24, 10, 4);  // the directory says 10 bytes
  auto patched = dir.write("patched.zip", bytes);

  auto archive = ZipArchive::open(patched);
  ASSERT_TRUE(archive);
  ZipDirectoryCursor cursor(*archive);
  auto entry = cursor.next();
  ASSERT_TRUE(entry && *entry);
  ZipEntryReader reader(*archive);
  ASSERT_TRUE(reader.open(**entry));
  std::size_t handed = 0;
  EXPECT_FALSE(reader.copy([&](std::span<const char> piece) {
    handed += piece.size();
    return true;
  }));
  EXPECT_LE(handed, 10u);
}

TEST(ZipReader, EntriesItCannotReadFailToOpen) {
  TempDir dir;
  auto file = dir.path() / "method.zip";
  testing::write_zip(file, {{"a.txt", "data", false}, {"b.txt", "data", false}});
  std::string bytes = testing::file_bytes(file);
  std::size_t first = bytes.find("PK\x01\x02");
  std::size_t second = bytes.find("PK\x01\x02", first + 4);
  bytes[first + 10] = 98;  // method 98 (PPMd)
  bytes[second + 8] |= 1;  // encrypted
  auto entries = read_file(dir.write("patched.zip", bytes));
  ASSERT_TRUE(entries);
  EXPECT_EQ(entries->at(0).data, Result<std::string>(fail("open: unsupported compression method")));
  EXPECT_EQ(entries->at(1).data, Result<std::string>(fail("open: encrypted entry")));

  // A local header that is not one.
  std::string moved = testing::file_bytes(file);
  put_le(moved, moved.find("PK\x01\x02") + 42, 7, 4);
  entries = read_file(dir.write("moved.zip", moved));
  ASSERT_TRUE(entries);
  EXPECT_EQ(entries->at(0).data, Result<std::string>(fail("open: damaged local header")));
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

  // An end record that claims more entries than its directory can hold.
  std::string lying = bytes;
  std::size_t end = lying.rfind("PK\x05\x06");
  put_le(lying, end + 8, 5000, 2);
  put_le(lying, end + 10, 5000, 2);
  EXPECT_EQ(ZipArchive::open(dir.write("lying.zip", lying)).error(), ZipOpenError::not_a_zip);
}

TEST(ZipReader, DirectoryThatEndsBeforeItsCountFailsTheWalk) {
  TempDir dir;
  auto file = dir.path() / "two.zip";
  testing::write_zip(file, {{"a.txt", "a"}, {"b.txt", "b"}});
  std::string bytes = testing::file_bytes(file);
  std::size_t second = bytes.find("PK\x01\x02", bytes.find("PK\x01\x02") + 4);
  bytes[second + 1] = 'X';  // the second entry's signature
  auto entries = read_file(dir.write("damaged.zip", bytes));
  EXPECT_FALSE(entries);
}

// One stored entry, listed `listed` times in the directory (each listing
// points at the same data). With zip64 its sizes and offset, and the
// directory's count, size and offset, are all deferred to ZIP64 records.
std::string handmade_archive(const std::string& name, const std::string& data, std::uint64_t listed, bool zip64) {
  auto crc = static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(data.data()),
                                              static_cast<uInt>(data.size())));
  std::uint64_t deferred = zip64 ? 0xFFFFFFFF : data.size();
  std::string out;
  auto put = [&](std::uint64_t value, int width) {
    out.resize(out.size() + width);
    put_le(out, out.size() - width, value, width);
  };
  put(0x04034b50, 4), put(45, 2), put(0, 2), put(0, 2), put(0, 4), put(crc, 4);
  put(deferred, 4), put(deferred, 4), put(name.size(), 2), put(zip64 ? 20 : 0, 2);
  out += name;
  if (zip64) put(1, 2), put(16, 2), put(data.size(), 8), put(data.size(), 8);
  out += data;

  std::uint64_t directory = out.size();
  for (std::uint64_t i = 0; i < listed; ++i) {
    put(0x02014b50, 4), put(0x031E, 2), put(45, 2), put(0, 2), put(0, 2), put(0, 4), put(crc, 4);
    put(deferred, 4), put(deferred, 4), put(name.size(), 2), put(zip64 ? 28 : 0, 2), put(0, 2), put(0, 2);
    put(0, 2), put(0100755u << 16, 4), put(zip64 ? 0xFFFFFFFF : 0, 4);
    out += name;
    if (zip64) put(1, 2), put(24, 2), put(data.size(), 8), put(data.size(), 8), put(0, 8);
  }
  std::uint64_t directory_size = out.size() - directory;

  if (zip64) {
    std::uint64_t end64 = out.size();
    put(0x06064b50, 4), put(44, 8), put(45, 2), put(45, 2), put(0, 4), put(0, 4);
    put(listed, 8), put(listed, 8), put(directory_size, 8), put(directory, 8);
    put(0x07064b50, 4), put(0, 4), put(end64, 8), put(1, 4);
  }
  put(0x06054b50, 4), put(0, 2), put(0, 2);
  put(zip64 ? 0xFFFF : listed, 2), put(zip64 ? 0xFFFF : listed, 2);
  put(zip64 ? 0xFFFFFFFF : directory_size, 4), put(zip64 ? 0xFFFFFFFF : directory, 4), put(0, 2);
  return out;
}

TEST(ZipReader, Zip64RecordsStandInForTheDeferredFields) {
  TempDir dir;
  auto entries = read_file(dir.write("zip64.zip", handmade_archive("python/python.exe", "interpreter", 1, true)));
  ASSERT_TRUE(entries) << entries.error();
  ASSERT_EQ(entries->size(), 1u);
  EXPECT_EQ(entries->at(0).name, "python/python.exe");
  EXPECT_EQ(entries->at(0).data, Result<std::string>("interpreter"));
  EXPECT_TRUE(entries->at(0).executable);
}

TEST(ZipReader, ExactlyAFullPlainCountNeedsNoZip64Records) {
  // 0xFFFF entries is a real count when no ZIP64 locator says otherwise.
  TempDir dir;
  auto archive = ZipArchive::open(dir.write("full.zip", handmade_archive("a.txt", "a", 0xFFFF, false)));
  ASSERT_TRUE(archive);
  EXPECT_EQ(archive->entry_count(), 0xFFFFu);
  auto entries = read_all(*archive);
  ASSERT_TRUE(entries) << entries.error();
  ASSERT_EQ(entries->size(), 0xFFFFu);
  EXPECT_EQ(entries->back().data, Result<std::string>("a"));
}

}  // namespace
}  // namespace plenovar::platform
