/*
 * Produces signed update packages for tests: base64 text, signatures made by running the minisign
 * program with the test keys, ZIP bytes, and real executables copied from /bin, one with its ELF
 * machine field changed.
 */
#include "update_fixture.h"

#include <elf.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "platform/fs/files.h"
#include "temp_dir.h"

namespace plenovar::testing {

namespace fs = std::filesystem;

namespace {

fs::path keys() { return fs::path(PLENOVAR_TEST_BINARY_DIR) / "test-keys"; }

std::string read_or_throw(const fs::path& file) {
  auto bytes = platform::read_file(file);
  if (!bytes) throw std::runtime_error(bytes.error());
  return *bytes;
}

}  // namespace

std::string base64(std::string_view bytes) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    // Each three input bytes form a 24-bit number split into four 6-bit digits; a short last group
    // is padded with '=', so "M" encodes as "TQ==".
    std::uint32_t n = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 2]);
    out += kDigits[(n >> 18) & 63];
    out += kDigits[(n >> 12) & 63];
    out += i + 1 < bytes.size() ? kDigits[(n >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kDigits[n & 63] : '=';
  }
  return out;
}

std::string test_pubkey() { return base64(read_or_throw(keys() / "updater.pub")); }

fs::path test_secret_key() { return keys() / "updater.key"; }

std::string minisign(std::string_view bytes, std::string_view trusted_comment, const fs::path& secret_key,
                     bool legacy) {
  TempDir scratch;
  auto file = scratch.write("package", bytes);
  auto signature = scratch.path() / "package.minisig";
  // Arguments are single-quoted for the shell and output is discarded, so only the exit status
  // reports failure.
  std::string command = "minisign -S -s '" + secret_key.string() + "' -m '" + file.string() + "' -x '" +
                        signature.string() + "' -t '" + std::string(trusted_comment) + "'" +
                        (legacy ? " -l" : "") + " >/dev/null";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("minisign failed");
  // The signature is read before scratch is destroyed, which deletes both files.
  return base64(read_or_throw(signature));
}

std::string release_comment(std::string_view version, std::string_view platform) {
  return "version:" + std::string(version) + " target:" + std::string(platform);
}

std::string zip_of(const std::vector<ZipItem>& items) {
  TempDir scratch;
  write_zip(scratch.path() / "package.zip", items);
  return file_bytes(scratch.path() / "package.zip");
}

std::string this_platform_program() { return read_or_throw("/bin/true"); }

std::string other_processor_program() {
  std::string program = this_platform_program();
  std::uint16_t machine = 0;
  // Reads the 16-bit e_machine field of the ELF header, treating the copied program as a 64-bit
  // ELF file.
  std::memcpy(&machine, program.data() + offsetof(Elf64_Ehdr, e_machine), sizeof machine);
  // AArch64 becomes x86-64 and every other machine becomes AArch64, so the result never matches
  // the input.
  machine = machine == EM_AARCH64 ? EM_X86_64 : EM_AARCH64;
  std::memcpy(program.data() + offsetof(Elf64_Ehdr, e_machine), &machine, sizeof machine);
  return program;
}

std::string second_program() { return read_or_throw("/bin/false"); }

}  // namespace plenovar::testing
