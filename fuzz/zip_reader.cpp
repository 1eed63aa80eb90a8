// The ZIP reader, from memory: the directory, every entry's data, and the
// safe path of every name.
#include <span>

#include <zlib.h>

#include "platform/archive/safe_entry_path.h"
#include "platform/archive/zip_reader.h"
#include "support/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace plenovar;
  auto archive = platform::ZipArchive::open_in_memory(fuzz::as_text(data, size));
  if (!archive) return 0;
  // A small archive can stand for a great deal of data; read enough of
  // each entry to reach its damage, not all of a bomb.
  constexpr std::uint64_t kReadLimit = 1 << 20;
  platform::ZipDirectoryCursor directory(*archive);
  platform::ZipEntryReader reader(*archive);
  for (;;) {
    auto entry = directory.next();
    if (!entry || !*entry) break;
    if (auto path = platform::safe_entry_path((*entry)->name))
      fuzz::require(fuzz::stays_in_folder(*path), "an accepted entry path stays in the folder");
    if (!reader.open(**entry)) continue;
    const std::uint64_t length = (*entry)->uncompressed_size;
    std::uint64_t handed = 0;
    std::uint32_t crc = 0;
    auto copied = reader.copy([&](std::span<const char> piece) {
      handed += piece.size();
      fuzz::require(handed <= length, "no byte past the entry's length is handed over");
      crc = static_cast<std::uint32_t>(
          crc32_z(crc, reinterpret_cast<const Bytef*>(piece.data()), static_cast<z_size_t>(piece.size())));
      return handed < kReadLimit || handed == length;
    });
    // What an unpack writes and calls done is exactly what the directory promised.
    if (copied)
      fuzz::require(handed == length && crc == (*entry)->crc32, "a copy that succeeds has the entry's length and CRC-32");
  }
  return 0;
}
