#include "zip_builder.h"

#include <zip.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace plenovar::testing {

void write_zip(const std::filesystem::path& file, const std::vector<ZipItem>& items) {
  int error = 0;
  zip_t* archive = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!archive) throw std::runtime_error("zip_open failed");
  for (const auto& item : items) {
    zip_source_t* source = zip_source_buffer(archive, item.data.data(), item.data.size(), 0);
    zip_int64_t index = zip_file_add(archive, item.name.c_str(), source, ZIP_FL_ENC_RAW);
    if (index < 0) {
      zip_source_free(source);
      zip_discard(archive);
      throw std::runtime_error("zip_file_add failed for " + item.name);
    }
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index),
                             item.deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
    if (item.unix_mode != 0)
      zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                       static_cast<zip_uint32_t>(item.unix_mode) << 16);
  }
  if (zip_close(archive) != 0) throw std::runtime_error("zip_close failed");
}

namespace {

// Little-endian in `width` bytes; bytes past the value's own four are zeros.
void put(std::string& out, std::uint32_t value, int width) {
  for (int i = 0; i < width; ++i, value >>= 8) out += static_cast<char>(value & 0xFF);
}

}  // namespace

std::string plain_zip(const std::vector<std::string>& names) {
  std::string files, directory;
  for (const auto& name : names) {
    auto offset = static_cast<std::uint32_t>(files.size());
    put(files, 0x04034b50, 4);
    put(files, 10, 2);  // version needed
    put(files, 0, 4);   // flags, method (stored)
    put(files, 0, 2);   // time
    put(files, 0x21, 2);  // date: 1980-01-01
    put(files, 0, 12);  // CRC-32, sizes: an empty file
    put(files, static_cast<std::uint32_t>(name.size()), 2);
    put(files, 0, 2);  // extra field
    files += name;

    put(directory, 0x02014b50, 4);
    put(directory, 20, 2);  // made by
    put(directory, 10, 2);  // version needed
    put(directory, 0, 4);   // flags, method
    put(directory, 0, 2);
    put(directory, 0x21, 2);
    put(directory, 0, 12);
    put(directory, static_cast<std::uint32_t>(name.size()), 2);
    put(directory, 0, 8);  // extra, comment, disk, internal attributes
    put(directory, 0, 4);  // external attributes
    put(directory, offset, 4);
    directory += name;
  }
  std::string end;
  put(end, 0x06054b50, 4);
  put(end, 0, 4);  // disk numbers
  put(end, static_cast<std::uint32_t>(names.size()), 2);
  put(end, static_cast<std::uint32_t>(names.size()), 2);
  put(end, static_cast<std::uint32_t>(directory.size()), 4);
  put(end, static_cast<std::uint32_t>(files.size()), 4);
  put(end, 0, 2);  // comment
  return files + directory + end;
}

std::string file_bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void patch_bytes(const std::filesystem::path& file, std::string_view from, std::string_view to) {
  if (from.size() != to.size()) throw std::invalid_argument("patch must keep the length");
  std::string bytes = file_bytes(file);
  bool found = false;
  for (std::size_t pos = bytes.find(from); pos != std::string::npos; pos = bytes.find(from, pos + to.size())) {
    bytes.replace(pos, from.size(), to);
    found = true;
  }
  if (!found) throw std::runtime_error("nothing to patch");
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace plenovar::testing
