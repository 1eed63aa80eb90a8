#include "stored_zip.h"

#include <zlib.h>

#include <cstdint>

namespace plenovar::testing {

namespace {

void put(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xff);
}

// The fields a local header and its directory record share, from "version
// needed" on: stored, no flags, 1980-01-01 00:00.
std::string common_fields(const std::string& name, const std::string& data) {
  std::string out;
  put(out, 20, 2);  // version needed
  put(out, 0, 2);   // flags
  put(out, 0, 2);   // stored
  put(out, 0, 2);   // time
  put(out, 0x21, 2);
  put(out, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(data.data()), data.size())), 4);
  put(out, static_cast<std::uint32_t>(data.size()), 4);
  put(out, static_cast<std::uint32_t>(data.size()), 4);
  put(out, static_cast<std::uint32_t>(name.size()), 2);
  put(out, 0, 2);  // extra field length
  return out;
}

}  // namespace

std::string stored_zip(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::string archive, directory;
  for (const auto& [name, data] : entries) {
    const auto offset = static_cast<std::uint32_t>(archive.size());
    put(archive, 0x04034b50, 4);
    archive += common_fields(name, data) + name + data;
    put(directory, 0x02014b50, 4);
    put(directory, 20, 2);  // made by: MS-DOS
    directory += common_fields(name, data);
    put(directory, 0, 2);  // comment length
    put(directory, 0, 2);  // disk
    put(directory, 0, 2);  // internal attributes
    put(directory, name.ends_with('/') ? 0x10 : 0, 4);
    put(directory, offset, 4);
    directory += name;
  }
  const auto directory_at = static_cast<std::uint32_t>(archive.size());
  archive += directory;
  put(archive, 0x06054b50, 4);
  put(archive, 0, 4);  // disk numbers
  put(archive, static_cast<std::uint32_t>(entries.size()), 2);
  put(archive, static_cast<std::uint32_t>(entries.size()), 2);
  put(archive, static_cast<std::uint32_t>(directory.size()), 4);
  put(archive, directory_at, 4);
  put(archive, 0, 2);  // comment length
  return archive;
}

}  // namespace plenovar::testing
