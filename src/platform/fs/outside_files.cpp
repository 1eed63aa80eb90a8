#include "platform/fs/outside_files.h"

#include <cstdint>
#include <limits>
#include <random>

#include "platform/fs/files.h"
#include "platform/fs/system_paths.h"

namespace plenovar::platform {

namespace fs = std::filesystem;

namespace {

std::unexpected<OutsideFileError> refuse(OutsideFileRefusal refusal, std::string description) {
  return std::unexpected(OutsideFileError{refusal, std::move(description)});
}

std::unexpected<OutsideFileError> too_large(const fs::path& path, std::size_t limit) {
  return refuse(OutsideFileRefusal::too_large,
                path_to_utf8(path) + ": larger than " + std::to_string(limit) + " bytes");
}

// A name beside `path` that no other program uses and no reader of the
// folder takes for a request or an answer: hidden, and with a random part.
fs::path private_sibling(const fs::path& path, std::string_view purpose) {
  std::random_device random;
  std::uint64_t value = (std::uint64_t{random()} << 32) ^ random();
  static constexpr char kHex[] = "0123456789abcdef";
  std::string tag(16, '0');
  for (char& digit : tag) {
    digit = kHex[value & 0xF];
    value >>= 4;
  }
  return path.parent_path() / path_from_utf8("." + path_to_utf8(path.filename()) + "." +
                                             std::string(purpose) + "-" + tag);
}

}  // namespace

OutsideFileBytes read_outside_file(const fs::path& path, std::size_t limit) {
  // Looked at before it is opened: opening a device may act on it.
  auto entry = entry_info(path);
  if (!entry) return refuse(OutsideFileRefusal::unreadable, entry.error());
  if (entry->kind != EntryKind::regular)
    return refuse(OutsideFileRefusal::not_a_file, path_to_utf8(path) + ": not a regular file");
  // The name may be swapped between the look and the open: the open follows
  // no link and waits for nothing, and what it opened is looked at again.
  auto file = File::open_read(path, /*no_follow=*/true);
  if (!file) return refuse(OutsideFileRefusal::unreadable, file.error());
  if (!file->is_regular())
    return refuse(OutsideFileRefusal::not_a_file, path_to_utf8(path) + ": not a regular file");
  auto size = file->size();
  if (!size) return refuse(OutsideFileRefusal::unreadable, size.error());
  if (*size > limit) return too_large(path, limit);
  // One byte past the limit tells a file that grew since its size was read.
  std::size_t most = limit == std::numeric_limits<std::size_t>::max() ? limit : limit + 1;
  auto bytes = file->read_rest(most);
  if (!bytes) return refuse(OutsideFileRefusal::unreadable, bytes.error());
  if (bytes->size() > limit) return too_large(path, limit);
  return *std::move(bytes);
}

std::optional<OutsideFileBytes> take_outside_file(const fs::path& path, std::size_t limit) {
  auto entry = entry_info(path);
  if (!entry || entry->kind == EntryKind::folder) return std::nullopt;
  // A rename succeeds for one taker only; whoever comes second finds the
  // name gone.
  auto taken = private_sibling(path, "taken");
  if (!replace_file(path, taken)) return std::nullopt;
  if (auto moved = entry_info(taken); moved && moved->kind == EntryKind::folder) {
    // A folder took the file's place in the meantime: it goes back.
    (void)replace_file(taken, path);
    return std::nullopt;
  }
  auto bytes = read_outside_file(taken, limit);
  (void)remove_file(taken);
  return bytes;
}

Status write_answer_file(const fs::path& path, std::string_view bytes) {
  if (auto entry = entry_info(path); entry && entry->kind != EntryKind::regular)
    return fail(path_to_utf8(path) + ": not a regular file");
  auto temporary = private_sibling(path, "writing");
  // Exclusive: a name that exists, a link among them, is never opened.
  auto file = File::create(temporary, {.mode = CreateMode::exclusive});
  if (!file) return fail(file.error());
  Status written = file->write_all(bytes);
  // A deferred write error (a full disk) shows at the close.
  if (written) written = file->close();
  // The rename replaces the name itself: a link that took the answer's
  // place since the look is replaced, not followed.
  if (written) written = replace_file(temporary, path);
  if (!written) {
    (void)file->close();
    (void)remove_file(temporary);
  }
  return written;
}

}  // namespace plenovar::platform
