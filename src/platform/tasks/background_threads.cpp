/*
 * Keeps a set of long-lived threads in a list of entries, each holding its thread and an ended
 * flag set under the mutex when its body returns. start adds an entry and launches the thread,
 * pause lets a body wait on the stop condition, and stop marks the set stopped, wakes every pause
 * and joins all threads. Ended threads are joined lazily by the next start, outside the lock.
 */
#include "platform/tasks/background_threads.h"

#include <string>
#include <system_error>

namespace plenovar::platform {

// Joins every thread, so the set must outlive nothing its bodies still read.
BackgroundThreads::~BackgroundThreads() { stop(); }

Status BackgroundThreads::start(std::function<void()> body) {
  std::vector<std::thread> ended;
  Status started;
  {
    std::lock_guard lock(mutex_);
    // Collected under the lock but joined only after it is released, so no other caller waits on
    // the mutex while a join runs.
    ended = take_ended_locked();
    if (stopped_) {
      started = fail("the program is ending");
    } else {
      try {
        // A list iterator stays valid while other entries are erased or spliced away, so the
        // thread can keep it to mark its own entry.
        auto entry = running_.emplace(running_.end());
        try {
          entry->thread = std::thread([this, entry, body = std::move(body)] {
            // A body that fails ends its own thread only.
            try {
              body();
            } catch (...) {
            }
            std::lock_guard done(mutex_);
            entry->ended = true;
          });
        } catch (...) {
          // The thread never started, so its entry is removed; the rethrown error becomes a failed
          // status just below.
          running_.erase(entry);
          throw;
        }
      } catch (const std::system_error& e) {
        started = fail(std::string("cannot start a thread: ") + e.what());
      }
    }
  }
  for (auto& thread : ended) thread.join();
  return started;
}

bool BackgroundThreads::pause(std::chrono::milliseconds how_long) {
  std::unique_lock lock(mutex_);
  // With the predicate, wait_for returns the value of stopped_, so an already stopped set returns
  // false at once.
  return !stopped_changed_.wait_for(lock, how_long, [this] { return stopped_; });
}

void BackgroundThreads::stop() {
  std::list<Running> all;
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    // Taking every entry lets the joins run without the lock, which each ending thread needs to
    // set its flag.
    all.splice(all.end(), running_);
  }
  stopped_changed_.notify_all();
  // The threads still mark themselves ended in the moved entries, which
  // live on in `all` until they are joined.
  for (auto& entry : all) entry.thread.join();
}

// Needs mutex_ held by the caller.
std::vector<std::thread> BackgroundThreads::take_ended_locked() {
  std::vector<std::thread> ended;
  for (auto entry = running_.begin(); entry != running_.end();) {
    if (entry->ended) {
      ended.push_back(std::move(entry->thread));
      entry = running_.erase(entry);
    } else {
      ++entry;
    }
  }
  return ended;
}

}  // namespace plenovar::platform
