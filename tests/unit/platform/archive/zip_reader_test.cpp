/*
 * Reads ZIP archives that helpers build or that the tests patch byte by byte. ZipArchive opens a
 * file or a buffer and checks the directory records against each other. ZipDirectoryCursor walks
 * the entries in directory order, and ZipEntryReader opens one entry and copies its bytes through
 * a callback. read_all drives these three in that order and records each entry's open or copy
 * failure without stopping the walk, so the tests see per-entry errors and whole-archive failures
 * apart. Entries are read twice, once with the whole-inflate limit and once with 0, to compare
 * both inflate paths.
 */
#include "platform/archive/zip_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include <zlib.h>

#include "temp_dir.h"
#include "zip_builder.h"

namespace plenovar::platform {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::ZipItem;

// data holds either the bytes or the failure text, which is prefixed with "open: " when opening
// the entry failed.
struct ReadEntry {
  std::string name;
  bool executable = false;
  Result<std::string> data;
};

// Every entry in directory order, each read to its end (or its failure).
Result<std::vector<ReadEntry>> read_all(const ZipArchive& archive,
                                        std::size_t whole_inflate_limit = ZipEntryReader::kWholeInflateLimit) {
  // The cursor and the reader both read the same archive, and one reader is reused for every
  // entry.
  ZipDirectoryCursor cursor(archive);
  ZipEntryReader reader(archive, whole_inflate_limit);
  std::vector<ReadEntry> out;
  for (;;) {
    // A failed next fails the whole walk, while an empty optional ends it normally.
    auto entry = cursor.next();
    if (!entry) return fail(entry.error());
    if (!*entry) return out;
    ReadEntry read{std::string((*entry)->name), (*entry)->executable, std::string()};
    if (auto opened = reader.open(**entry); !opened) {
      read.data = fail("open: " + opened.error());
    } else {
      std::string data;
      // The callback returns true so that the copy goes on with the next piece.
      auto copied = reader.copy([&](std::span<const char> piece) {
        data.append(piece.data(), piece.size());
        return true;
      });
      // A failed copy, for example on a CRC-32 mismatch, discards whatever was appended before it.
      read.data = copied ? Result<std::string>(data) : fail(copied.error());
    }
    out.push_back(std::move(read));
  }
}

// Every open failure becomes "cannot open" here, so the tests that compare the ZipOpenError call
// ZipArchive::open directly.
Result<std::vector<ReadEntry>> read_file(const fs::path& file,
                                         std::size_t whole_inflate_limit = ZipEntryReader::kWholeInflateLimit) {
  auto archive = ZipArchive::open(file);
  if (!archive) return fail("cannot open");
  return read_all(*archive, whole_inflate_limit);
}

// Every entry read whole where it fits, and every entry streamed.
struct BothRoads {
  Result<std::vector<ReadEntry>> whole, streamed;
};

// The second read passes a limit of 0, so its entries take the streamed path.
BothRoads read_both_ways(const fs::path& file) { return {read_file(file), read_file(file, 0)}; }

std::string big_text() {
  std::string text;
  for (int i = 0; i < 60000; ++i) text += "line " + std::to_string(i) + "\n";
  return text;  // larger than a block, so it crosses block boundaries
}

// Writes value little-endian into bytes that already exist. For example, 0x12345678 with width 4
// gives the bytes 78 56 34 12. It never grows the string.
void put_le(std::string& bytes, std::size_t at, std::uint64_t value, int width) {
  for (int i = 0; i < width; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// The names come back raw: "dir\\deflated.txt" keeps its backslash, and folding is left to
// safe_entry_path. Only run.sh, whose mode is 0100755, reports as executable, even though the
// deflated entries carry true as their third field.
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

// Cutting 30 bytes removes the 22-byte end record and some of the directory, so the buffer no
// longer opens.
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

// The patch keeps the name's length at 9 bytes, so the lengths in the headers still match. The
// reader reports the NUL inside the 13-byte name and leaves refusing it to path checks.
TEST(ZipReader, NulInsideANameIsKept) {
  TempDir dir;
  auto file = dir.path() / "nul.zip";
  testing::write_zip(file, {{"evilXname.txt", "x"}});
  testing::patch_bytes(file, "evilXname", std::string("evil\0name", 9));
  auto entries = read_file(file);
  ASSERT_TRUE(entries);
  EXPECT_EQ(entries->at(0).name, std::string("evil\0name.txt", 13));
}

// The stored entry has one digit changed, so only the CRC-32 check at the end of the copy can
// catch it. The deflated entry has 4 bytes inverted, which for this one-entry archive fall inside
// the compressed data.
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

// The output buffer must be exactly the inflated size. Room that is one byte short, room that is
// one byte long, and input cut in half all fail.
TEST(WholeInflater, InflatesExactlyTheStatedLength) {
  WholeInflater inflater;
  ASSERT_TRUE(inflater.available()) << "this build inflates with libdeflate";
  std::string text = "whole buffers, " + std::string(5000, 'x');
  std::string data = testing::deflated(text);
  std::string out(text.size(), '\0');
  EXPECT_TRUE(inflater.inflate(data, out));
  EXPECT_EQ(out, text);
  std::string shorter(text.size() - 1, '\0'), longer(text.size() + 1, '\0');
  EXPECT_FALSE(inflater.inflate(data, shorter)) << "the stream holds more than the room";
  EXPECT_FALSE(inflater.inflate(data, longer)) << "the stream ends early";
  EXPECT_FALSE(inflater.inflate(std::string_view(data).substr(0, data.size() / 2), out)) << "the data are cut";
}

// at-limit and past-limit sit on either side of kWholeInflateLimit. zeros.bin compresses to little
// but inflates to three times the limit. The text substrings assume the limit fits within
// big_text's 648890 bytes.
TEST(ZipReader, WholeAndStreamedInflateReadTheSameBytes) {
  TempDir dir;
  auto file = dir.path() / "sizes.zip";
  const std::size_t limit = ZipEntryReader::kWholeInflateLimit;
  std::string text = big_text();
  std::vector<ZipItem> items = {{"empty.txt", "", true},
                                {"small.txt", text.substr(0, 1000), true},
                                {"at-limit.txt", text.substr(0, limit), true},
                                {"past-limit.txt", text.substr(0, limit + 1), true},
                                {"zeros.bin", std::string(3 * limit, '\0'), true},
                                {"big.txt", text, true}};
  testing::write_zip(file, items);
  auto [whole, streamed] = read_both_ways(file);
  ASSERT_TRUE(whole) << whole.error();
  ASSERT_TRUE(streamed) << streamed.error();
  ASSERT_EQ(whole->size(), items.size());
  ASSERT_EQ(streamed->size(), items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(whole->at(i).data, Result<std::string>(items[i].data)) << items[i].name;
    EXPECT_EQ(streamed->at(i).data, Result<std::string>(items[i].data)) << items[i].name;
  }
}

// For each kind of damage, both paths must fail and report the same error, so neither path accepts
// what the other refuses.
TEST(ZipReader, WholeAndStreamedInflateRefuseDamageAlike) {
  // A small entry (read whole where it can be) and a large one (always
  // streamed), each damaged in the ways a download or a writer damages one.
  const std::string small = big_text().substr(0, 20000), large = big_text();
  struct Damage {
    const char* name;
    std::function<void(std::string& bytes)> apply;
  };
  // local and central each find the first local header or directory record. Each archive here has
  // only one entry.
  auto local = [](const std::string& bytes) { return bytes.find("PK\x03\x04"); };
  auto central = [](const std::string& bytes) { return bytes.find("PK\x01\x02"); };
  const Damage damages[] = {
      {"flipped data",
       [&](std::string& bytes) {
         auto header = local(bytes);
         // Offsets 26 and 28 hold the name length and the extra length, and the fixed header takes
         // 30 bytes. The damage therefore lands 40 bytes into the entry's data.
         auto field = [&](std::size_t at) { return (bytes[header + at] & 0xFF) | (bytes[header + at + 1] & 0xFF) << 8; };
         auto at = header + 30 + field(26) + field(28) + 40;
         for (std::size_t i = at; i < at + 4; ++i) bytes[i] = static_cast<char>(~bytes[i]);
       }},
      {"another CRC-32",
       [&](std::string& bytes) {
         // Both records get the same wrong CRC-32. They agree with each other, and only the data
         // disagree, which is found after inflating.
         put_le(bytes, local(bytes) + 14, 0x12345678, 4);
         put_le(bytes, central(bytes) + 16, 0x12345678, 4);
       }},
      {"shorter stated length",
       [&](std::string& bytes) {
         // With 100 bytes stated and 20000 or 648890 bytes in the stream, the inflater produces
         // more than it was told to.
         put_le(bytes, local(bytes) + 22, 100, 4);
         put_le(bytes, central(bytes) + 24, 100, 4);
       }},
      {"longer stated length",
       [&](std::string& bytes) {
         // Only the three low bytes of the stated size are read. That is enough here because
         // 648890 is below 16777216.
         std::uint32_t length = static_cast<std::uint32_t>(bytes[central(bytes) + 24] & 0xFF) |
                                static_cast<std::uint32_t>(bytes[central(bytes) + 25] & 0xFF) << 8 |
                                static_cast<std::uint32_t>(bytes[central(bytes) + 26] & 0xFF) << 16;
         put_le(bytes, local(bytes) + 22, length + 1, 4);
         put_le(bytes, central(bytes) + 24, length + 1, 4);
       }},
  };
  TempDir dir;
  for (const auto& text : {small, large}) {
    for (const auto& damage : damages) {
      auto file = dir.path() / "damaged.zip";
      testing::write_zip(file, {{"a.txt", text, true}});
      std::string bytes = testing::file_bytes(file);
      damage.apply(bytes);
      // The damaged bytes overwrite the same file that read_both_ways reads.
      dir.write("damaged.zip", bytes);
      auto [whole, streamed] = read_both_ways(file);
      ASSERT_TRUE(whole && streamed) << damage.name;
      auto label = std::string(damage.name) + (text.size() == small.size() ? ", small" : ", large");
      EXPECT_FALSE(whole->at(0).data) << label;
      EXPECT_FALSE(streamed->at(0).data) << label;
      EXPECT_EQ(whole->at(0).data, streamed->at(0).data) << label;
    }
  }
}

// The data inflate to 100000 bytes, while both records say 10. The copy must fail without handing
// over anything past the 10 bytes.
TEST(ZipReader, NoByteBeyondTheDeclaredLengthIsHandedOver) {
  TempDir dir;
  auto file = dir.path() / "long.zip";
  testing::write_zip(file, {{"a.txt", std::string(100000, 'a'), true}});
  std::string bytes = testing::file_bytes(file);
  // The directory and the local header both say 10 bytes.
  put_le(bytes, bytes.find("PK\x01\x02") + 24, 10, 4);
  put_le(bytes, bytes.find("PK\x03\x04") + 22, 10, 4);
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

// Both patches change only the directory. Each entry fails on its own open, and the walk still
// reaches the other entry.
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
  std::string damaged = testing::file_bytes(file);
  // A changed fourth signature byte leaves the directory whole, so the archive opens and only the
  // entry's open fails.
  damaged[damaged.find("PK\x03\x04") + 3] = '\x05';
  entries = read_file(dir.write("damaged.zip", damaged));
  ASSERT_TRUE(entries);
  EXPECT_EQ(entries->at(0).data, Result<std::string>(fail("open: damaged local header")));
}

// raw_zip lets the local header or the data descriptor differ from the directory. Each case is
// followed by "next.txt", so a refused entry is shown not to shift the next one.
TEST(ZipReader, LocalHeadersAndDescriptorsMustSayWhatTheDirectorySays) {
  using testing::RawEntry;
  const std::string text = big_text();
  struct Case {
    const char* what;
    RawEntry entry;
    Result<std::string> data;
  };
  const RawEntry x("a.txt", "x");
  const Case cases[] = {
      {"agreeing", RawEntry("a.txt", text, true), text},
      {"another name", x.with_local_name("../../evil.txt"), fail("open: local name differs")},
      {"a name one byte longer", x.with_local_name("a.txtx"), fail("open: local name differs")},
      {"another method", x.with_local_method(8), fail("open: local method differs")},
      {"another CRC-32", x.with_local_crc(1), fail("open: local CRC-32 differs")},
      {"another size", x.with_local_size(2), fail("open: local sizes differ")},
      {"a descriptor", RawEntry("a.txt", text, true).with_descriptor(), text},
      {"a descriptor with another CRC-32", x.with_descriptor().with_local_crc(1), fail("data descriptor differs")},
      {"a descriptor with another size", x.with_descriptor().with_local_size(5), fail("data descriptor differs")},
  };
  for (const auto& c : cases) {
    std::string bytes = testing::raw_zip({c.entry, RawEntry("next.txt", "next")});
    auto archive = ZipArchive::open_in_memory(bytes);
    ASSERT_TRUE(archive) << c.what;
    auto entries = read_all(*archive);
    ASSERT_TRUE(entries) << c.what;
    EXPECT_EQ(entries->at(0).data, c.data) << c.what;
    EXPECT_EQ(entries->at(1).data, Result<std::string>("next")) << c.what << ": the next entry still reads";
  }

  // Flags that differ, the deflate level aside.
  std::string bytes = testing::raw_zip({x});
  // Offset 6 is the local header's flags. 0x0006 only touches the bits the deflate level uses and
  // is accepted. 0x0800 is a real difference and is refused.
  put_le(bytes, 6, 0x0006, 2);
  EXPECT_EQ(read_all(*ZipArchive::open_in_memory(bytes))->at(0).data, Result<std::string>("x"));
  put_le(bytes, 6, 0x0800, 2);
  EXPECT_EQ(read_all(*ZipArchive::open_in_memory(bytes))->at(0).data,
            Result<std::string>(fail("open: local flags differ")));
}

// Open checks that the directory's offsets, sizes and counts leave each entry its own stretch of
// bytes, with nothing left over before the end record.
TEST(ZipReader, ArchivesWhoseRecordsDisagreeAboutTheirPlaceDoNotOpen) {
  using testing::RawEntry;
  const RawEntry a("a.txt", "aaaa"), b("b.txt", "bbbb");
  std::string plain = testing::raw_zip({a, b});
  ASSERT_TRUE(ZipArchive::open_in_memory(plain));

  std::string gap = plain;  // bytes between the directory and the end record
  // Four stray bytes go before the end record, so the directory no longer ends where the end
  // record starts.
  gap.insert(gap.rfind("PK\x05\x06"), "gap!");
  std::string overlong = plain;  // the first entry's data reach into the second
  // Offset 20 of a directory record is the compressed size. 40 bytes is far more than a's 4 data
  // bytes and reaches into b's local header.
  put_le(overlong, overlong.find("PK\x01\x02") + 20, 40, 4);
  std::string into_directory = plain;  // the last entry's data reach into the directory
  put_le(into_directory, into_directory.rfind("PK\x01\x02") + 20, 10, 4);
  std::string extra = plain;  // a local extra field that the least extent does not count
  // Offset 28 of the first local header, which starts at 0, is its extra length. The directory
  // cannot show the 4 extra bytes, so open passes and the overlap only shows when the entry is
  // opened.
  put_le(extra, 28, 4, 2);
  const std::pair<const char*, std::string> refused[] = {
      {"one listed twice", testing::raw_zip({a, RawEntry("a2.txt", "").sharing(0)})},
      {"an end record that counts fewer", testing::raw_zip({a, b}, 1)},
      {"an end record that counts more", testing::raw_zip({a, b}, 3)},
      {"a gap before the end record", gap},
      {"data reaching into the next entry", overlong},
      {"data reaching into the directory", into_directory},
  };
  for (const auto& [what, bytes] : refused)
    EXPECT_EQ(ZipArchive::open_in_memory(bytes).error(), ZipOpenError::not_a_zip) << what;

  // Overlap that only the local header shows is found when the entry opens.
  auto archive = ZipArchive::open_in_memory(extra);
  ASSERT_TRUE(archive);
  auto entries = read_all(*archive);
  ASSERT_TRUE(entries);
  EXPECT_EQ(entries->at(0).data, Result<std::string>(fail("open: entries overlap")));
}

TEST(ZipReader, OpenFailuresAreTold) {
  TempDir dir;
  // A file that cannot be read and content that is not an archive are reported as different
  // errors.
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

// Unlike the per-entry failures, a broken directory record fails the whole walk.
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

// One stored entry, written `listed` times, each copy with its own local
// header. With zip64 the sizes and offsets, and the directory's count, size
// and offset, are all deferred to ZIP64 records.
std::string handmade_archive(const std::string& name, const std::string& data, std::uint64_t listed, bool zip64) {
  // The CRC-32 comes from zlib. With zip64, 0xFFFFFFFF in the sizes sends the reader to the ZIP64
  // extra field.
  auto crc = static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(data.data()),
                                              static_cast<uInt>(data.size())));
  std::uint64_t deferred = zip64 ? 0xFFFFFFFF : data.size();
  std::string out;
  auto put = [&](std::uint64_t value, int width) {
    out.resize(out.size() + width);
    put_le(out, out.size() - width, value, width);
  };
  std::vector<std::uint64_t> offsets;
  for (std::uint64_t i = 0; i < listed; ++i) {
    offsets.push_back(out.size());
    // Writes the local header: signature, version 45, no flags, method 0 (stored), zero time and
    // date, CRC-32, the two sizes, the name length, and an extra length of 20, which is a 4-byte
    // field header plus two 8-byte sizes.
    put(0x04034b50, 4), put(45, 2), put(0, 2), put(0, 2), put(0, 4), put(crc, 4);
    put(deferred, 4), put(deferred, 4), put(name.size(), 2), put(zip64 ? 20 : 0, 2);
    out += name;
    if (zip64) put(1, 2), put(16, 2), put(data.size(), 8), put(data.size(), 8);
    out += data;
  }

  std::uint64_t directory = out.size();
  for (std::uint64_t offset : offsets) {
    // The directory record puts mode 0100755 in the high 16 bits of the external attributes, which
    // is why the zip64 entry reads as executable.
    put(0x02014b50, 4), put(0x031E, 2), put(45, 2), put(0, 2), put(0, 2), put(0, 4), put(crc, 4);
    put(deferred, 4), put(deferred, 4), put(name.size(), 2), put(zip64 ? 28 : 0, 2), put(0, 2), put(0, 2);
    put(0, 2), put(0100755u << 16, 4), put(zip64 ? 0xFFFFFFFF : offset, 4);
    out += name;
    // Extra id 1 with length 24 holds the two sizes and then the 8-byte offset, the order a reader
    // must take them in.
    if (zip64) put(1, 2), put(24, 2), put(data.size(), 8), put(data.size(), 8), put(offset, 8);
  }
  std::uint64_t directory_size = out.size() - directory;

  if (zip64) {
    std::uint64_t end64 = out.size();
    // Writes the ZIP64 end record, whose stated size of 44 excludes its first 12 bytes. The
    // locator that follows points back to the end record's offset end64.
    put(0x06064b50, 4), put(44, 8), put(45, 2), put(45, 2), put(0, 4), put(0, 4);
    put(listed, 8), put(listed, 8), put(directory_size, 8), put(directory, 8);
    put(0x07064b50, 4), put(0, 4), put(end64, 8), put(1, 4);
  }
  put(0x06054b50, 4), put(0, 2), put(0, 2);
  // In the plain end record, 0xFFFF and 0xFFFFFFFF defer the count, size and offset to the ZIP64
  // records only when zip64 is set.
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

// 65535 copies take 87 bytes each (a 36-byte local entry and a 51-byte directory record), about
// 5.7 MB. With no locator present, the 0xFFFF must be read as a real count.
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
