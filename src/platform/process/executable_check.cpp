#include "platform/process/executable_check.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>

#include "platform/fs/files.h"

namespace plenovar::platform {

namespace {

// The header fields that say where a program runs. Both formats are read
// on every system: the package of an update is checked against the running
// program, whichever system that is.
struct Identity {
  enum class Format { elf, pe } format;
  std::array<std::uint16_t, 3> platform;  // must equal the reference's
  bool program;                           // startable, not a library or an object file
};

template <std::size_t N>
bool read_header(const File& file, std::uint64_t offset, std::array<unsigned char, N>& out) {
  return file.read_at(offset, std::span<char>(reinterpret_cast<char*>(out.data()), N));
}

std::uint16_t u16(const unsigned char* at, bool big_endian = false) {
  return big_endian ? static_cast<std::uint16_t>(at[0] << 8 | at[1]) : static_cast<std::uint16_t>(at[1] << 8 | at[0]);
}

std::uint32_t u32(const unsigned char* at) {
  return static_cast<std::uint32_t>(at[3]) << 24 | static_cast<std::uint32_t>(at[2]) << 16 |
         static_cast<std::uint32_t>(at[1]) << 8 | at[0];
}

// ELF: the magic, the word size (4) and byte order (5); the type (16) and
// processor (18) sit at the same offsets in 32- and 64-bit files.
std::optional<Identity> elf_identity(const File& file) {
  std::array<unsigned char, 20> header;
  if (!read_header(file, 0, header) || std::memcmp(header.data(), "\x7f" "ELF", 4) != 0) return std::nullopt;
  const bool big_endian = header[5] == 2;
  const std::uint16_t type = u16(&header[16], big_endian);
  constexpr std::uint16_t kProgram = 2, kPositionIndependent = 3;
  return Identity{Identity::Format::elf, {header[4], header[5], u16(&header[18], big_endian)},
                  type == kProgram || type == kPositionIndependent};
}

// PE: "MZ", the PE header's offset at 0x3c; there "PE\0\0", the COFF header
// (processor at 4, optional header size at 20, characteristics at 22) and
// the optional header (its magic, PE32 or PE32+, at 24; the subsystem 68
// bytes into it in both).
std::optional<Identity> pe_identity(const File& file) {
  std::array<unsigned char, 64> dos;
  if (!read_header(file, 0, dos) || dos[0] != 'M' || dos[1] != 'Z') return std::nullopt;
  std::array<unsigned char, 24 + 70> pe;
  if (!read_header(file, u32(&dos[0x3c]), pe) || std::memcmp(pe.data(), "PE\0\0", 4) != 0) return std::nullopt;
  if (u16(&pe[20]) < 70) return std::nullopt;
  constexpr std::uint16_t kExecutableImage = 0x0002, kLibrary = 0x2000;
  const std::uint16_t characteristics = u16(&pe[22]);
  return Identity{Identity::Format::pe, {u16(&pe[4]), u16(&pe[24]), u16(&pe[24 + 68])},
                  (characteristics & kExecutableImage) != 0 && (characteristics & kLibrary) == 0};
}

std::optional<Identity> read_identity(const std::filesystem::path& path) {
  auto entry = entry_info(path);
  if (!entry || entry->kind != EntryKind::regular) return std::nullopt;
  auto file = File::open_read(path, true);
  if (!file) return std::nullopt;
  if (auto elf = elf_identity(*file)) return elf;
  return pe_identity(*file);
}

}  // namespace

bool runs_like(const std::filesystem::path& candidate, const std::filesystem::path& reference) {
  auto found = read_identity(candidate);
  auto expected = read_identity(reference);
  return found && expected && found->program && found->format == expected->format &&
         found->platform == expected->platform;
}

}  // namespace plenovar::platform
