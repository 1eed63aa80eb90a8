// The threads that unpack batches of entries while the directory walk goes
// on. Creating many small files is bound by inflating and by the file
// system's per-file work, both of which run side by side on several cores.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/archive/zip_entry_files.h"
#include "platform/archive/zip_reader.h"
#include "platform/archive/zip_unpack_batch.h"

namespace plenovar::platform {

// The first failure in directory order, whichever thread met it.
struct UnpackFailure {
  std::uint64_t index = 0;
  EntryOutcome outcome = EntryOutcome::cannot_write;
};

class UnpackWorkers {
 public:
  // Starts up to `threads` threads; with none (they could not be started)
  // every batch runs on the thread that submits it.
  UnpackWorkers(const ZipArchive& archive, const std::filesystem::path& target, unsigned threads);
  ~UnpackWorkers();
  UnpackWorkers(const UnpackWorkers&) = delete;
  UnpackWorkers& operator=(const UnpackWorkers&) = delete;

  // Queues a batch, waiting while the queue is full. False once an entry
  // has failed: nothing after it needs to be unpacked.
  bool submit(UnpackBatch batch);

  // Records a failure met outside the threads (by the directory walk).
  void fail_at(std::uint64_t index, EntryOutcome outcome);

  // Waits for every queued batch; the first failure in directory order, if
  // any. Paths whose file another entry made first are collected in `taken`.
  std::optional<UnpackFailure> finish(std::vector<std::string>& taken);

 private:
  void run();
  void unpack(const UnpackBatch& batch, EntryFiles& files);

  const ZipArchive& archive_;
  std::filesystem::path target_;
  std::mutex mutex_;
  std::condition_variable queued_;
  std::condition_variable room_;
  std::deque<UnpackBatch> queue_;
  std::size_t capacity_;
  bool closing_ = false;
  std::optional<UnpackFailure> failure_;
  // failure_'s index, read without the lock before every entry.
  std::atomic<std::uint64_t> failed_index_{UINT64_MAX};
  std::vector<std::string> taken_;
  std::vector<std::thread> threads_;
  std::optional<EntryFiles> own_files_;  // for batches run by the submitting thread
};

}  // namespace plenovar::platform
