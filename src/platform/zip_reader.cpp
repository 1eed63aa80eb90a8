/*
 * Opens a ZIP archive with libzip only after reading its central-directory names separately, and
 * keeps the archive only when both readings agree on the count and on every name. The separately
 * read names are what entry_name returns. libzip supplies each entry's data through
 * ZipEntryReader, which streams it with zip_fread, and its external attributes decide whether an
 * entry is executable.
 */
#include "platform/zip_reader.h"

#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>

#include "platform/zip_central_directory.h"

namespace plenovar::platform {

namespace {

// libzip reports a NUL inside a name as a space; anything else differing
// means the two readings of the directory disagree.
bool same_name(const std::string& raw, const char* from_libzip) {
  // A missing name from libzip counts as a disagreement.
  if (!from_libzip) return false;
  std::string expected = raw;
  std::replace(expected.begin(), expected.end(), '\0', ' ');
  return expected == from_libzip;
}

}  // namespace

void ZipEntryReader::Close::operator()(zip_file_t* file) const { zip_fclose(file); }

void ZipArchive::Discard::operator()(zip_t* archive) const { zip_discard(archive); }

Result<std::size_t> ZipEntryReader::read(std::span<char> buffer) {
  // zip_fread returns the number of bytes read, 0 at the end of the data, and a negative value on
  // failure.
  zip_int64_t n = zip_fread(file_.get(), buffer.data(), buffer.size());
  if (n < 0) {
    const char* text = zip_error_strerror(zip_file_get_error(file_.get()));
    return fail(text ? text : "damaged entry data");
  }
  return static_cast<std::size_t>(n);
}

std::expected<ZipArchive, ZipOpenError> ZipArchive::open(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(ZipOpenError::unreadable);
  // Our own reading of the directory comes first; if it fails, the fd is closed here and libzip is
  // never called.
  auto names = read_central_directory_names(fd);
  if (!names) {
    ::close(fd);
    return std::unexpected(ZipOpenError::not_a_zip);
  }
  int error = 0;
  zip_t* archive = zip_fdopen(fd, ZIP_RDONLY, &error);  // owns fd on success
  if (!archive) {
    ::close(fd);
    return std::unexpected(ZipOpenError::not_a_zip);
  }
  return checked(archive, std::move(*names));
}

std::expected<ZipArchive, ZipOpenError> ZipArchive::open_in_memory(std::span<const char> bytes) {
  auto names = read_central_directory_names(bytes);
  if (!names) return std::unexpected(ZipOpenError::not_a_zip);
  zip_error_t error;
  zip_error_init(&error);
  // The final argument 0 tells libzip not to free the bytes, which stay owned by the caller.
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
  zip_error_fini(&error);
  if (!archive) {
    // The source is freed here only when no archive was opened from it.
    if (source) zip_source_free(source);
    return std::unexpected(ZipOpenError::not_a_zip);
  }
  return checked(archive, std::move(*names));
}

std::expected<ZipArchive, ZipOpenError> ZipArchive::checked(zip_t* archive, std::vector<std::string> names) {
  // The archive is wrapped before the checks, so each early return below discards it through
  // Discard.
  ZipArchive result(archive, std::move(names));
  zip_int64_t count = zip_get_num_entries(archive, 0);
  // A negative count is libzip's error; any difference from our count, such as 3 against 4,
  // refuses the archive.
  if (count < 0 || static_cast<std::uint64_t>(count) != result.names_.size())
    return std::unexpected(ZipOpenError::not_a_zip);
  for (std::size_t i = 0; i < result.names_.size(); ++i)
    if (!same_name(result.names_[i], zip_get_name(archive, i, ZIP_FL_ENC_RAW)))
      return std::unexpected(ZipOpenError::not_a_zip);
  return result;
}

Result<ZipEntryReader> ZipArchive::open_entry(std::size_t index) {
  zip_file_t* file = zip_fopen_index(archive_.get(), index, 0);
  if (!file) {
    const char* text = zip_error_strerror(zip_get_error(archive_.get()));
    return fail(text ? text : "unreadable entry");
  }
  return ZipEntryReader(file);
}

bool ZipArchive::entry_is_executable(std::size_t index) const {
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive_.get(), index, 0, &system, &attributes) != 0) return false;
  // The high 16 bits of the attributes hold the Unix mode: mode 0100755 is stored as 0x81ED0000,
  // and 0x81ED & 0111 is nonzero, so that entry is executable.
  return system == ZIP_OPSYS_UNIX && ((attributes >> 16) & 0111) != 0;
}

}  // namespace plenovar::platform
