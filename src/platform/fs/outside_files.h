// The one door for files that other programs leave in the data folder and
// the install folder, each way: the reader of what they write, the taker of
// a request that only one program may handle, and the writer of the answers
// this program leaves for them.
//
// Whoever writes those folders may put anything under a name: a link out of
// the folder, a FIFO that would hold an open until a writer comes, a device,
// a folder, a file of any size that grows while it is read. Nothing here
// follows a link, waits on a FIFO or reads more than its limit.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace plenovar::platform {

enum class OutsideFileRefusal {
  unreadable,  // missing, no access, or the read failed
  not_a_file,  // a link, folder, FIFO, socket or device under the name
  too_large,   // more bytes than the reader takes
};

struct OutsideFileError {
  OutsideFileRefusal refusal;
  std::string description;  // "<path>: <reason>"
};

using OutsideFileBytes = std::expected<std::string, OutsideFileError>;

// The bytes of the regular file under `path`, at most `limit` of them. The
// name is looked at without following a link and opened without waiting; the
// size is checked on the open file before a byte is read, and no more than
// `limit` + 1 bytes are read however the file grows meanwhile.
OutsideFileBytes read_outside_file(const std::filesystem::path& path, std::size_t limit);

// Takes the entry under `path` for this program alone: it is renamed to a
// private name beside it, read as read_outside_file reads, and removed.
// Nothing when it cannot be renamed: another program took it first, or it
// cannot be moved now (it is then left for a later try). A folder is never
// taken. Whatever else is under the name (a link, a FIFO) is taken and
// removed unread, the link itself and not what it leads to.
std::optional<OutsideFileBytes> take_outside_file(const std::filesystem::path& path,
                                                  std::size_t limit);

// Creates or replaces the file `path` with exactly these bytes, for another
// program to read: written under a temporary name in the same folder, then
// renamed over `path`, so a reader finds the whole answer or none. A link,
// FIFO, folder or device under the name is refused, never followed or
// opened. A write that fails (a full disk) leaves neither the temporary file
// nor an empty answer.
Status write_answer_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace plenovar::platform
