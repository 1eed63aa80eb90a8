#include "platform/archive/zip_unpack.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/archive/safe_entry_path.h"
#include "platform/fs/system_paths.h"
#include "platform/archive/zip_entry_files.h"
#include "platform/archive/zip_reader.h"
#include "platform/archive/zip_unpack_workers.h"
#include "platform/tasks/usable_cpus.h"

namespace plenovar::platform {

namespace fs = std::filesystem;

namespace {

using Unpacked = std::expected<void, UnpackError>;

// A batch is about one block of the archive: enough to spread many small
// entries over the threads, few enough to keep every thread busy.
constexpr std::size_t kBatchEntries = 256;
constexpr std::uint64_t kBatchBytes = ZipBlockReader::kBlockSize;
constexpr unsigned kMostThreads = 8;

unsigned unpack_threads() { return std::min(usable_cpus(), kMostThreads); }

// Whether the entries unpack to more than the archive's bytes times the
// limit, without the product overflowing: a limit of 0 lets nothing through.
bool past_ratio(std::uint64_t unpacked, std::uint64_t archive_size, std::uint64_t most_per_byte) {
  if (most_per_byte != 0 && archive_size > std::numeric_limits<std::uint64_t>::max() / most_per_byte)
    return false;
  return unpacked > archive_size * most_per_byte;
}

// The longest name of one file or folder, and the longest path, that the
// file systems the program runs on take: a name past them is no file the
// archive can have meant. In bytes of UTF-8, which are never fewer than
// Windows's UTF-16 units.
constexpr std::size_t kLongestName = 255;
constexpr std::size_t kLongestPath = 4095;

UnpackError error_of(EntryOutcome outcome) {
  return outcome == EntryOutcome::broken ? UnpackError::broken : UnpackError::cannot_write;
}

bool fits_file_systems(const fs::path& path, std::size_t folder_length) {
  for (const auto& part : path)
    if (path_to_utf8(part).size() > kLongestName) return false;
  return folder_length + 1 + path_to_utf8(path).size() <= kLongestPath;
}

// The entry's place in the folder, or nothing when it must be refused: an
// entry it cannot read, an unsafe name, a file named as the folder itself
// ("", "."), a name too long to create.
std::optional<std::string> checked_path(const ZipEntry& entry, std::size_t folder_length) {
  if (!zip_entry_supported(entry)) return std::nullopt;
  auto path = safe_entry_path(entry.name);
  if (!path || !fits_file_systems(*path, folder_length)) return std::nullopt;
  if (path->empty() && !is_folder_entry_name(entry.name)) return std::nullopt;
  return path_to_utf8(*path);
}

// Hands the directory's entries to the workers in batches, in order, until
// the last entry, a refused one, or a failure in a worker.
void walk_directory(const ZipArchive& archive, std::size_t folder_length, UnpackWorkers& workers) {
  ZipDirectoryCursor directory(archive);
  UnpackBatch batch;
  for (std::uint64_t index = 0;; ++index) {
    auto entry = directory.next();
    auto path = entry && *entry ? checked_path(**entry, folder_length) : std::nullopt;
    if (!path) {
      // The entries before this one are unpacked first, as in a walk in order.
      bool last = entry && !*entry;
      if (!batch.items.empty()) workers.submit(std::move(batch));
      if (!last) workers.fail_at(index, EntryOutcome::broken);
      return;
    }
    batch.add(index, **entry, *path, is_folder_entry_name((*entry)->name));
    if (batch.items.size() >= kBatchEntries || batch.data_bytes >= kBatchBytes) {
      if (!workers.submit(std::move(batch))) return;
      batch = UnpackBatch{};
    }
  }
}

// Paths that several entries hold were made by whichever thread came first:
// the last of those entries in directory order writes the file again.
Unpacked settle_taken_paths(const ZipArchive& archive, const fs::path& folder,
                            const std::vector<std::string>& taken) {
  struct Last {
    ZipEntry entry;
    std::string name;  // the entry's, which its name points into
  };
  std::unordered_map<std::string, std::optional<Last>> last;
  for (const auto& path : taken) last.emplace(path, std::nullopt);
  const std::size_t folder_length = path_to_utf8(folder).size();
  ZipDirectoryCursor directory(archive);
  for (;;) {
    auto entry = directory.next();
    if (!entry) return std::unexpected(UnpackError::broken);
    if (!*entry) break;
    if (is_folder_entry_name((*entry)->name)) continue;
    auto path = checked_path(**entry, folder_length);
    if (!path) return std::unexpected(UnpackError::broken);
    if (auto found = last.find(*path); found != last.end()) found->second = Last{**entry, std::string((*entry)->name)};
  }
  EntryFiles files(archive, folder);
  for (auto& [path, entry] : last) {
    if (!entry) continue;
    entry->entry.name = entry->name;
    auto outcome = files.replace_file(entry->entry, path);
    if (outcome != EntryOutcome::written) return std::unexpected(error_of(outcome));
  }
  return {};
}

}  // namespace

Unpacked unpack_zip(const fs::path& archive_file, const fs::path& folder, const UnpackLimits& limits) {
  auto archive = ZipArchive::open(archive_file);
  if (!archive)
    return std::unexpected(archive.error() == ZipOpenError::unreadable ? UnpackError::unreadable
                                                                       : UnpackError::broken);
  // Every entry is held to its stated length, so the directory's sum bounds
  // what is written before the first byte of it.
  std::uint64_t unpacked = archive->unpacked_bytes();
  if (past_ratio(unpacked, archive->size(), limits.most_per_archive_byte))
    return std::unexpected(UnpackError::broken);
  if (auto free = limits.free_space(folder); free && unpacked > *free)
    return std::unexpected(UnpackError::cannot_write);

  std::vector<std::string> taken;
  std::optional<UnpackFailure> failure;
  {
    UnpackWorkers workers(*archive, folder, unpack_threads());
    walk_directory(*archive, path_to_utf8(folder).size(), workers);
    failure = workers.finish(taken);
  }
  if (failure) return std::unexpected(error_of(failure->outcome));
  if (!taken.empty()) return settle_taken_paths(*archive, folder, taken);
  return {};
}

}  // namespace plenovar::platform
