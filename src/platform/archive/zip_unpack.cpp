#include "platform/archive/zip_unpack.h"

#include <algorithm>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/archive/safe_entry_path.h"
#include "platform/fs/system_paths.h"
#include "platform/archive/zip_entry_files.h"
#include "platform/archive/zip_reader.h"
#include "platform/archive/zip_unpack_workers.h"

namespace plenovar::platform {

namespace fs = std::filesystem;

namespace {

using Unpacked = std::expected<void, UnpackError>;

// A batch is about one block of the archive: enough to spread many small
// entries over the threads, few enough to keep every thread busy.
constexpr std::size_t kBatchEntries = 256;
constexpr std::uint64_t kBatchBytes = ZipBlockReader::kBlockSize;
constexpr unsigned kMostThreads = 8;

unsigned unpack_threads() { return std::clamp(std::thread::hardware_concurrency(), 1u, kMostThreads); }

UnpackError error_of(EntryOutcome outcome) {
  return outcome == EntryOutcome::unreadable ? UnpackError::broken : UnpackError::cannot_write;
}

// The entry's place in the folder, or nothing when it must be refused.
std::optional<std::string> checked_path(const ZipEntry& entry) {
  if (!zip_entry_supported(entry)) return std::nullopt;
  auto path = safe_entry_path(entry.name);
  if (!path) return std::nullopt;
  return path_to_utf8(*path);
}

// Hands the directory's entries to the workers in batches, in order, until
// the last entry, a refused one, or a failure in a worker.
void walk_directory(const ZipArchive& archive, UnpackWorkers& workers) {
  ZipDirectoryCursor directory(archive);
  UnpackBatch batch;
  for (std::uint64_t index = 0;; ++index) {
    auto entry = directory.next();
    auto path = entry && *entry ? checked_path(**entry) : std::nullopt;
    if (!path) {
      // The entries before this one are unpacked first, as in a walk in order.
      bool last = entry && !*entry;
      if (!batch.items.empty()) workers.submit(std::move(batch));
      if (!last) workers.fail_at(index, EntryOutcome::unreadable);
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
  std::unordered_map<std::string, std::optional<ZipEntry>> last;
  for (const auto& path : taken) last.emplace(path, std::nullopt);
  ZipDirectoryCursor directory(archive);
  for (;;) {
    auto entry = directory.next();
    if (!entry) return std::unexpected(UnpackError::broken);
    if (!*entry) break;
    if (is_folder_entry_name((*entry)->name)) continue;
    auto path = checked_path(**entry);
    if (!path) return std::unexpected(UnpackError::broken);
    if (auto found = last.find(*path); found != last.end()) {
      found->second = **entry;
      found->second->name = {};
    }
  }
  EntryFiles files(archive, folder);
  for (const auto& [path, entry] : last) {
    if (!entry) continue;
    auto outcome = files.replace_file(*entry, path);
    if (outcome != EntryOutcome::written) return std::unexpected(error_of(outcome));
  }
  return {};
}

}  // namespace

Unpacked unpack_zip(const fs::path& archive_file, const fs::path& folder) {
  auto archive = ZipArchive::open(archive_file);
  if (!archive)
    return std::unexpected(archive.error() == ZipOpenError::unreadable ? UnpackError::unreadable
                                                                       : UnpackError::broken);
  std::vector<std::string> taken;
  std::optional<UnpackFailure> failure;
  {
    UnpackWorkers workers(*archive, folder, unpack_threads());
    walk_directory(*archive, workers);
    failure = workers.finish(taken);
  }
  if (failure) return std::unexpected(error_of(failure->outcome));
  if (!taken.empty()) return settle_taken_paths(*archive, folder, taken);
  return {};
}

}  // namespace plenovar::platform
