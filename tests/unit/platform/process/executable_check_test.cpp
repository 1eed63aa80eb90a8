#include "platform/process/executable_check.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "temp_dir.h"

namespace plenovar::platform {
namespace {

void put16(std::string& bytes, std::size_t at, std::uint16_t value) {
  bytes[at] = static_cast<char>(value & 0xff);
  bytes[at + 1] = static_cast<char>(value >> 8);
}

// The header of an x86-64 ELF file of the given type (2 a program, 3 a
// position-independent program, 1 an object file).
std::string elf(std::uint16_t type = 2, std::uint16_t machine = 62) {
  std::string bytes(64, '\0');
  bytes.replace(0, 4, "\x7f" "ELF");
  bytes[4] = 2;  // 64-bit
  bytes[5] = 1;  // little-endian
  bytes[6] = 1;
  put16(bytes, 16, type);
  put16(bytes, 18, machine);
  return bytes;
}

struct Pe {
  std::uint16_t machine = 0x8664;
  std::uint16_t magic = 0x20b;          // PE32+
  std::uint16_t characteristics = 0x22;  // an executable image, large-address aware
  std::uint16_t subsystem = 2;          // Windows GUI
  std::uint32_t header_at = 0x80;
};

// The headers of a PE file as a linker writes them.
std::string pe(const Pe& p = {}) {
  std::string bytes(0x200, '\0');
  bytes[0] = 'M';
  bytes[1] = 'Z';
  for (int i = 0; i < 4; ++i) bytes[0x3c + i] = static_cast<char>(p.header_at >> (8 * i));
  if (p.header_at + 24 + 240 > bytes.size()) return bytes;
  bytes.replace(p.header_at, 4, std::string("PE\0\0", 4));
  put16(bytes, p.header_at + 4, p.machine);
  put16(bytes, p.header_at + 20, 240);
  put16(bytes, p.header_at + 22, p.characteristics);
  put16(bytes, p.header_at + 24, p.magic);
  put16(bytes, p.header_at + 24 + 68, p.subsystem);
  return bytes;
}

TEST(ExecutableCheck, AProgramRunsLikeTheRunningOneOnlyWhenItsHeaderMatches) {
  struct Case {
    std::string what;
    std::string reference;
    std::string candidate;
    bool runs;
  };
  const Case cases[] = {
      {"the same ELF program", elf(), elf(), true},
      {"an ELF position-independent program", elf(2), elf(3), true},
      {"an ELF object file", elf(), elf(1), false},
      {"an ELF program for another processor", elf(), elf(2, 183), false},
      {"a 32-bit ELF program", elf(), [] { auto e = elf(); e[4] = 1; return e; }(), false},
      {"a big-endian ELF program", elf(), [] { auto e = elf(); e[5] = 2; return e; }(), false},
      {"a truncated ELF header", elf(), elf().substr(0, 12), false},
      {"a PE program beside an ELF one", elf(), pe(), false},
      {"the same PE program", pe(), pe(), true},
      {"a PE library", pe(), pe({.characteristics = 0x2022}), false},
      {"a PE image not marked executable", pe(), pe({.characteristics = 0x20}), false},
      {"a PE program for ARM64", pe(), pe({.machine = 0xaa64}), false},
      {"a 32-bit PE program", pe(), pe({.machine = 0x14c, .magic = 0x10b}), false},
      {"a PE console program beside a GUI one", pe(), pe({.subsystem = 3}), false},
      {"a PE header past the file's end", pe(), pe({.header_at = 0x1000}), false},
      {"an ELF program beside a PE one", pe(), elf(), false},
      {"a script", elf(), "#!/bin/sh\nexit 0\n", false},
      {"an empty file", pe(), "", false},
  };
  testing::TempDir dir;
  for (const auto& c : cases) {
    auto reference = dir.write("reference", c.reference);
    auto candidate = dir.write("candidate", c.candidate);
    EXPECT_EQ(runs_like(candidate, reference), c.runs) << c.what;
  }
}

TEST(ExecutableCheck, OnlyARegularFileRuns) {
  testing::TempDir dir;
  auto reference = dir.write("reference", elf());
  EXPECT_FALSE(runs_like(dir.mkdir("folder"), reference));
  EXPECT_FALSE(runs_like(dir.path() / "missing", reference));
  EXPECT_FALSE(runs_like(reference, dir.path() / "missing"));
}

}  // namespace
}  // namespace plenovar::platform
