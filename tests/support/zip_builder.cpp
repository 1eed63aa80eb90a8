#include "zip_builder.h"

#include <zip.h>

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
