#include "platform/process/executable_check.h"

#include <elf.h>

#include <cstring>
#include <optional>

#include "platform/fs/files.h"

namespace plenovar::platform {

namespace {

// The part of an ELF header that tells where it runs; e_type and e_machine
// sit at the same offsets in 32- and 64-bit files.
struct ElfIdentity {
  unsigned char ident[EI_NIDENT];
  std::uint16_t type;
  std::uint16_t machine;
};

std::optional<ElfIdentity> read_identity(const std::filesystem::path& file) {
  auto entry = entry_info(file);
  if (!entry || entry->kind != EntryKind::regular) return std::nullopt;
  auto opened = File::open_read(file);
  if (!opened) return std::nullopt;
  ElfIdentity identity{};
  if (!opened->read_at(0, std::span<char>(reinterpret_cast<char*>(&identity), sizeof identity)) ||
      std::memcmp(identity.ident, ELFMAG, SELFMAG) != 0)
    return std::nullopt;
  return identity;
}

}  // namespace

bool runs_like(const std::filesystem::path& candidate, const std::filesystem::path& reference) {
  auto found = read_identity(candidate);
  auto expected = read_identity(reference);
  if (!found || !expected) return false;
  // The byte order is checked first, so the two numbers read alike.
  return found->ident[EI_CLASS] == expected->ident[EI_CLASS] &&
         found->ident[EI_DATA] == expected->ident[EI_DATA] && found->machine == expected->machine &&
         (found->type == ET_EXEC || found->type == ET_DYN);
}

}  // namespace plenovar::platform
