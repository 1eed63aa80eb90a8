#include "platform/updater/executable_check.h"

#include <elf.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <system_error>

namespace plenovar::platform::updater {

namespace {

// The part of an ELF header that tells where it runs; e_type and e_machine
// sit at the same offsets in 32- and 64-bit files.
struct ElfIdentity {
  unsigned char ident[EI_NIDENT];
  std::uint16_t type;
  std::uint16_t machine;
};

std::optional<ElfIdentity> read_identity(const std::filesystem::path& file) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(file, error))) return std::nullopt;
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  ElfIdentity identity{};
  ssize_t n = ::pread(fd, &identity, sizeof identity, 0);
  ::close(fd);
  if (n != static_cast<ssize_t>(sizeof identity) || std::memcmp(identity.ident, ELFMAG, SELFMAG) != 0)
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

}  // namespace plenovar::platform::updater
