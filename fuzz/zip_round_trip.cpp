// Archives as a common writer makes them (libzip), read back: every entry,
// in order, with its name, its bytes and its execute bit exactly as
// written. The reader refuses archives whose records disagree; it must
// never refuse, drop or change what an ordinary writer wrote.
#include <fuzzer/FuzzedDataProvider.h>
#include <zip.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/archive/zip_reader.h"
#include "support/fuzz_input.h"

namespace {

using plenovar::fuzz::require;

struct Written {
  std::string name;
  std::string data;
  bool deflate;
  bool executable;
};

// The entries the input describes: names up to 300 bytes (a name past 255
// needs a second length byte), data up to a few hundred KiB (past the
// reader's block and inflate piece sizes).
std::vector<Written> entries_of(FuzzedDataProvider& input) {
  std::vector<Written> entries;
  int count = input.ConsumeIntegralInRange(1, 12);
  for (int i = 0; i < count && input.remaining_bytes() > 0; ++i) {
    std::string name = input.ConsumeRandomLengthString(300);
    name.resize(name.find('\0') == std::string::npos ? name.size() : name.find('\0'));
    std::string piece = input.ConsumeRandomLengthString(2000);
    // Now and then a large one, repeating its piece.
    int repeat = input.ConsumeIntegralInRange(0, 15) == 0 ? input.ConsumeIntegralInRange(1, 200) : 1;
    std::string data;
    for (; repeat > 0; --repeat) data += piece;
    bool deflate = input.ConsumeBool();
    bool executable = input.ConsumeBool();
    entries.push_back({std::move(name), std::move(data), deflate, executable});
  }
  return entries;
}

// The archive libzip writes of the entries it takes (it refuses a name
// twice, for one), and those entries.
std::optional<std::string> write_with_libzip(std::vector<Written>& entries) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* bytes = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_t* archive = bytes ? zip_open_from_source(bytes, ZIP_TRUNCATE, &error) : nullptr;
  require(archive != nullptr, "libzip opens an archive in memory");
  zip_source_keep(bytes);
  std::vector<Written> taken;
  for (auto& entry : entries) {
    zip_source_t* data = zip_source_buffer(archive, entry.data.data(), entry.data.size(), 0);
    zip_int64_t index = zip_file_add(archive, entry.name.c_str(), data, ZIP_FL_ENC_RAW);
    if (index < 0) {
      zip_source_free(data);
      continue;
    }
    auto at = static_cast<zip_uint64_t>(index);
    zip_set_file_compression(archive, at, entry.deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
    zip_uint32_t mode = entry.executable ? 0100755 : 0100644;
    zip_file_set_external_attributes(archive, at, 0, ZIP_OPSYS_UNIX, mode << 16);
    taken.push_back(entry);
  }
  std::optional<std::string> out;
  if (taken.empty()) {
    zip_discard(archive);
  } else {
    require(zip_close(archive) == 0, "libzip writes the archive");
    require(zip_source_open(bytes) == 0, "the written archive can be read");
    zip_source_seek(bytes, 0, SEEK_END);
    out.emplace(static_cast<std::size_t>(zip_source_tell(bytes)), '\0');
    zip_source_seek(bytes, 0, SEEK_SET);
    require(zip_source_read(bytes, out->data(), out->size()) == static_cast<zip_int64_t>(out->size()),
            "the written archive reads whole");
    zip_source_close(bytes);
  }
  zip_source_free(bytes);
  entries = std::move(taken);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace plenovar;
  FuzzedDataProvider input(data, size);
  auto entries = entries_of(input);
  auto bytes = write_with_libzip(entries);
  if (!bytes) return 0;

  auto archive = platform::ZipArchive::open_in_memory(*bytes);
  require(archive.has_value(), "an archive libzip wrote opens");
  platform::ZipDirectoryCursor directory(*archive);
  platform::ZipEntryReader reader(*archive);
  std::uint64_t total = 0;
  for (const auto& written : entries) {
    auto entry = directory.next();
    require(entry && *entry, "every entry written is listed");
    require((*entry)->name == written.name, "an entry's name reads back byte for byte");
    require((*entry)->executable == written.executable, "an entry's execute bit reads back");
    require(reader.open(**entry).has_value(), "every entry written opens");
    std::string read;
    auto copied = reader.copy([&read](std::span<const char> piece) {
      read.append(piece.data(), piece.size());
      return true;
    });
    require(copied && read == written.data, "an entry's data read back byte for byte");
    total += written.data.size();
  }
  auto end = directory.next();
  require(end && !*end, "no entry is listed that was not written");
  require(archive->unpacked_bytes() == total, "the archive unpacks to what was written");
  return 0;
}
