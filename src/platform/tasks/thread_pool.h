// A pool of threads that grows while every thread is busy, up to a ceiling;
// beyond it jobs wait in order for a thread to come free. Threads that stay
// idle for a while end again. Every thread is joined: one that ended idle by
// the next post or by the destructor, the others by the destructor, so none
// outlives the pool.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace plenovar::platform {

class ThreadPool {
 public:
  ThreadPool(std::string name, std::size_t max_threads,
             std::chrono::milliseconds idle_timeout = std::chrono::seconds(10));
  ~ThreadPool();  // waits for every queued and running job, then joins every thread
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  void post(std::function<void()> job);

  // Blocks until no job is queued or running.
  void wait_idle();

  std::size_t thread_count() const;
  std::size_t max_threads() const { return max_threads_; }

 private:
  void worker_loop();
  // Joins threads that have left their loop; called without the lock.
  static void join_all(std::vector<std::thread>& threads);

  std::string name_;
  std::size_t max_threads_;
  std::chrono::milliseconds idle_timeout_;
  mutable std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable all_done_;
  std::deque<std::function<void()>> queue_;
  // Running threads by id; a thread moves its own handle to ended_ as the
  // last thing it does under the lock.
  std::map<std::thread::id, std::thread> threads_;
  std::vector<std::thread> ended_;
  std::size_t idle_ = 0;
  std::size_t running_ = 0;
  bool stopping_ = false;
};

}  // namespace plenovar::platform
