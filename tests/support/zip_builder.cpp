/*
 * Makes ZIP archives in two ways: write_zip goes through libzip for well-formed archives, and
 * raw_zip writes every header byte itself, so local headers, descriptors and the end record can
 * disagree with the central directory. patch_bytes, deflated and crc_of help a test damage a file
 * or compute what a hand-made entry needs.
 */
#include "zip_builder.h"

#include <zip.h>
#include <zlib.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace plenovar::testing {

void write_zip(const std::filesystem::path& file, const std::vector<ZipItem>& items) {
  int error = 0;
  zip_t* archive = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!archive) throw std::runtime_error("zip_open failed");
  for (const auto& item : items) {
    // With freep 0 libzip does not take ownership of the buffer and may read it as late as
    // zip_close, so the item data must stay alive until then.
    zip_source_t* source = zip_source_buffer(archive, item.data.data(), item.data.size(), 0);
    zip_int64_t index = zip_file_add(archive, item.name.c_str(), source, ZIP_FL_ENC_RAW);
    if (index < 0) {
      zip_source_free(source);
      zip_discard(archive);
      throw std::runtime_error("zip_file_add failed for " + item.name);
    }
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index),
                             item.deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
    // The mode goes in the high 16 bits of the external attributes, where Unix archivers keep it.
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
  // The search resumes after each replacement, so replaced text is never matched again: "aaa" with
  // "aa" to "bb" becomes "bba".
  for (std::size_t pos = bytes.find(from); pos != std::string::npos; pos = bytes.find(from, pos + to.size())) {
    bytes.replace(pos, from.size(), to);
    found = true;
  }
  if (!found) throw std::runtime_error("nothing to patch");
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

std::uint32_t crc_of(std::string_view data) {
  return static_cast<std::uint32_t>(
      crc32_z(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<z_size_t>(data.size())));
}

std::string deflated(std::string_view data) {
  z_stream z{};
  // Negative window bits give raw deflate with no zlib header or trailer, the form a ZIP entry
  // stores.
  if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2 failed");
  // deflateBound is large enough for a single Z_FINISH call to finish, so no output loop is
  // needed.
  std::string out(deflateBound(&z, static_cast<uLong>(data.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  int status = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  if (status != Z_STREAM_END) throw std::runtime_error("deflate failed");
  return out;
}

std::string raw_zip(const std::vector<RawEntry>& entries, std::optional<std::uint16_t> end_count) {
  std::string out;
  auto put = [&out](std::uint64_t value, int width) {
    // Writes the value little-endian in width bytes, as ZIP fields are: put(0x1234, 2) appends
    // 0x34, then 0x12.
    for (int i = 0; i < width; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  };
  // What the directory says of each entry.
  struct Placed {
    std::uint64_t offset;
    std::uint64_t stored_size;
    std::uint64_t size;
    std::uint32_t crc;
  };
  std::vector<Placed> placed;
  for (const auto& entry : entries) {
    if (entry.shares_with) {
      // Copies the earlier entry's offset, sizes and CRC-32 and writes no local header or data; at
      // throws if the index names no earlier entry.
      placed.push_back(placed.at(*entry.shares_with));
      continue;
    }
    std::string stored = entry.deflate ? deflated(entry.data) : entry.data;
    // The directory always gets the true offset, sizes and CRC-32; only the local header takes the
    // overrides below.
    placed.push_back({out.size(), stored.size(), entry.data.size(), crc_of(entry.data)});
    const std::string& name = entry.local_name.value_or(entry.name);
    std::uint32_t crc = entry.local_crc.value_or(crc_of(entry.data));
    std::uint64_t size = entry.local_size.value_or(static_cast<std::uint32_t>(entry.data.size()));
    put(0x04034b50, 4), put(20, 2), put(entry.descriptor ? 8 : 0, 2);
    put(entry.local_method.value_or(entry.deflate ? 8 : 0), 2), put(0, 4);
    // With a descriptor (flag bit 3), the local CRC-32 and sizes are 0, and the real or overridden
    // values follow the data in the descriptor.
    put(entry.descriptor ? 0 : crc, 4), put(entry.descriptor ? 0 : stored.size(), 4);
    put(entry.descriptor ? 0 : size, 4), put(name.size(), 2), put(0, 2);
    out += name;
    out += stored;
    if (entry.descriptor) put(0x08074b50, 4), put(crc, 4), put(stored.size(), 4), put(size, 4);
  }
  std::uint64_t directory = out.size();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& entry = entries[i];
    // The directory's flags and method come from this entry's own descriptor and deflate fields.
    put(0x02014b50, 4), put(20, 2), put(20, 2), put(entry.descriptor ? 8 : 0, 2), put(entry.deflate ? 8 : 0, 2);
    put(0, 4), put(placed[i].crc, 4), put(placed[i].stored_size, 4), put(placed[i].size, 4);
    put(entry.name.size(), 2), put(0, 2), put(0, 2), put(0, 2), put(0, 2), put(0, 4), put(placed[i].offset, 4);
    out += entry.name;
  }
  std::uint64_t directory_size = out.size() - directory;
  std::uint16_t count = end_count.value_or(static_cast<std::uint16_t>(entries.size()));
  // End record: disk numbers 0, entry counts, directory size and offset, and an empty comment;
  // end_count lets the count disagree with the entries written.
  put(0x06054b50, 4), put(0, 2), put(0, 2), put(count, 2), put(count, 2);
  put(directory_size, 4), put(directory, 4), put(0, 2);
  return out;
}

}  // namespace plenovar::testing
