#include "runtime/archive_unpack.h"

#include <algorithm>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/safe_entry_path.h"
#include "platform/zip_reader.h"
#include "runtime/entry_files.h"
#include "runtime/unpack.h"
#include "runtime/unpack_workers.h"

namespace plenovar::runtime {

namespace fs = std::filesystem;

namespace {

constexpr const char* kUnreadable = "一時ファイルを読めません";
constexpr const char* kBroken = "実行環境のファイルが壊れています";

// A batch is about one block of the archive: enough to spread many small
// entries over the threads, few enough to keep every thread busy.
constexpr std::size_t kBatchEntries = 256;
constexpr std::uint64_t kBatchBytes = platform::ZipBlockReader::kBlockSize;
constexpr unsigned kMostThreads = 8;

unsigned unpack_threads() { return std::clamp(std::thread::hardware_concurrency(), 1u, kMostThreads); }

std::string message_of(EntryOutcome outcome) {
  return outcome == EntryOutcome::unreadable ? kBroken : unpack_space_error();
}

// The entry's place in the target, or nothing when it must be refused.
std::optional<std::string> checked_path(const platform::ZipEntry& entry) {
  if (!platform::zip_entry_supported(entry)) return std::nullopt;
  auto path = platform::safe_entry_path(entry.name);
  if (!path) return std::nullopt;
  return path->native();
}

// Hands the directory's entries to the workers in batches, in order, until
// the last entry, a refused one, or a failure in a worker.
void walk_directory(const platform::ZipArchive& archive, UnpackWorkers& workers) {
  platform::ZipDirectoryCursor directory(archive);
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
    batch.add(index, **entry, *path, platform::is_folder_entry_name((*entry)->name));
    if (batch.items.size() >= kBatchEntries || batch.data_bytes >= kBatchBytes) {
      if (!workers.submit(std::move(batch))) return;
      batch = UnpackBatch{};
    }
  }
}

// Paths that several entries hold were made by whichever thread came first:
// the last of those entries in directory order writes the file again.
Status settle_taken_paths(const platform::ZipArchive& archive, const fs::path& target,
                          const std::vector<std::string>& taken) {
  std::unordered_map<std::string, std::optional<platform::ZipEntry>> last;
  for (const auto& path : taken) last.emplace(path, std::nullopt);
  platform::ZipDirectoryCursor directory(archive);
  for (;;) {
    auto entry = directory.next();
    if (!entry) return fail(kBroken);
    if (!*entry) break;
    if (platform::is_folder_entry_name((*entry)->name)) continue;
    auto path = checked_path(**entry);
    if (!path) return fail(kBroken);
    if (auto found = last.find(*path); found != last.end()) {
      found->second = **entry;
      found->second->name = {};
    }
  }
  EntryFiles files(archive, target);
  for (const auto& [path, entry] : last) {
    if (!entry) continue;
    auto outcome = files.replace_file(*entry, path);
    if (outcome != EntryOutcome::written) return fail(message_of(outcome));
  }
  return {};
}

}  // namespace

Status unpack_archive(const fs::path& archive_path, const fs::path& target) {
  auto archive = platform::ZipArchive::open(archive_path);
  if (!archive) return fail(archive.error() == platform::ZipOpenError::unreadable ? kUnreadable : kBroken);

  std::vector<std::string> taken;
  std::optional<UnpackFailure> failure;
  {
    UnpackWorkers workers(*archive, target, unpack_threads());
    walk_directory(*archive, workers);
    failure = workers.finish(taken);
  }
  if (failure) return fail(message_of(failure->outcome));
  if (!taken.empty()) return settle_taken_paths(*archive, target, taken);
  return {};
}

}  // namespace plenovar::runtime
