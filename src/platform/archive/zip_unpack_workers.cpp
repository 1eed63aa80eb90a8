/*
 * Runs a pool of threads, each with its own EntryFiles, that take batches from a bounded queue
 * filled by submit. Calling finish or the destructor sets closing_, and each thread empties the
 * queue before it exits. Failures from the threads or from the directory walk go through fail_at,
 * which keeps the lowest index. An atomic copy of that index lets the threads skip later entries
 * without taking the lock.
 */
#include "platform/archive/zip_unpack_workers.h"

#include <pthread.h>

#include <algorithm>
#include <exception>
#include <system_error>

namespace plenovar::platform {

UnpackWorkers::UnpackWorkers(const ZipArchive& archive, const std::filesystem::path& target,
                             unsigned threads)
    : archive_(archive), target_(target), capacity_(2 * std::max(threads, 1u)) {
  for (unsigned i = 0; i < threads; ++i) {
    try {
      threads_.emplace_back([this] { run(); });
    } catch (const std::system_error&) {
      break;  // fewer threads, or none: the submitting thread does the work
    }
  }
}

UnpackWorkers::~UnpackWorkers() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  queued_.notify_all();
  for (auto& thread : threads_) thread.join();
}

bool UnpackWorkers::submit(UnpackBatch batch) {
  if (threads_.empty()) {
    // With no threads, each batch runs on the submitting thread, using one EntryFiles made at
    // first use and kept for later batches.
    if (!own_files_) own_files_.emplace(archive_, target_);
    unpack(batch, *own_files_);
    std::lock_guard lock(mutex_);
    return !failure_;
  }
  std::unique_lock lock(mutex_);
  // fail_at wakes this wait, so a submitter blocked on a full queue returns false instead of
  // waiting for room.
  room_.wait(lock, [this] { return queue_.size() < capacity_ || failure_; });
  if (failure_) return false;
  queue_.push_back(std::move(batch));
  queued_.notify_one();
  return true;
}

void UnpackWorkers::fail_at(std::uint64_t index, EntryOutcome outcome) {
  std::lock_guard lock(mutex_);
  // Only an earlier index replaces the recorded failure: failures at 12 then 5 leave 5, so the
  // answer is the first failure in directory order.
  if (!failure_ || index < failure_->index) {
    failure_ = UnpackFailure{index, outcome};
    failed_index_.store(index);
  }
  room_.notify_all();
}

std::optional<UnpackFailure> UnpackWorkers::finish(std::vector<std::string>& taken) {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  queued_.notify_all();
  for (auto& thread : threads_) thread.join();
  threads_.clear();
  taken = std::move(taken_);
  return failure_;
}

void UnpackWorkers::run() {
  pthread_setname_np(pthread_self(), "plenovar-unpack");
  EntryFiles files(archive_, target_);
  std::unique_lock lock(mutex_);
  for (;;) {
    queued_.wait(lock, [this] { return !queue_.empty() || closing_; });
    // Batches already queued are still taken after closing_ is set; a thread returns only once the
    // queue is empty, so nothing submitted is dropped.
    if (queue_.empty()) return;
    UnpackBatch batch = std::move(queue_.front());
    queue_.pop_front();
    // One slot has been freed, so one submitter waiting for room may push its batch.
    room_.notify_one();
    lock.unlock();
    unpack(batch, files);
    lock.lock();
  }
}

void UnpackWorkers::unpack(const UnpackBatch& batch, EntryFiles& files) {
  for (const auto& item : batch.items) {
    // Entries after a failed one are left alone, as a walk in order would.
    if (failed_index_.load(std::memory_order_relaxed) < item.index) return;
    auto path = batch.path(item);
    EntryOutcome outcome = EntryOutcome::cannot_write;
    try {
      auto entry = batch.entry_of(item);
      outcome = item.folder ? files.make_folder(entry, path) : files.make_file(entry, path);
    } catch (const std::exception&) {
      // Out of memory on a thread of our own: this entry fails, the
      // process goes on.
    }
    if (outcome == EntryOutcome::written) continue;
    // A path another entry already made is not a failure: it is collected for finish, and the
    // batch goes on.
    if (outcome == EntryOutcome::taken) {
      std::lock_guard lock(mutex_);
      taken_.emplace_back(path);
      continue;
    }
    fail_at(item.index, outcome);
    return;
  }
}

}  // namespace plenovar::platform
