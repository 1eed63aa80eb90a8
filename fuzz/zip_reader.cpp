// The ZIP reader, from memory: the directory, every entry's data, and the
// safe path of every name.
#include <array>

#include "platform/safe_entry_path.h"
#include "platform/zip_reader.h"
#include "support/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace plenovar;
  auto archive = platform::ZipArchive::open_in_memory(fuzz::as_text(data, size));
  if (!archive) return 0;
  // A small archive can stand for a great deal of data; read enough of
  // each entry to reach its damage, not all of a bomb.
  constexpr std::size_t kReadLimit = 1 << 20;
  std::array<char, 64 * 1024> buffer;
  for (std::size_t i = 0; i < archive->entry_count(); ++i) {
    const std::string& name = archive->entry_name(i);
    if (auto path = platform::safe_entry_path(name))
      fuzz::require(fuzz::stays_in_folder(*path), "an accepted entry path stays in the folder");
    (void)archive->entry_is_executable(i);
    auto entry = archive->open_entry(i);
    if (!entry) continue;
    for (std::size_t read = 0; read < kReadLimit;) {
      auto n = entry->read(buffer);
      if (!n || *n == 0) break;
      fuzz::require(*n <= buffer.size(), "a read fills at most the buffer");
      read += *n;
    }
  }
  return 0;
}
