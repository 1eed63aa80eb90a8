// A pool of threads that grows while every thread is busy, up to a ceiling;
// beyond it jobs wait in order for a thread to come free. Threads that stay
// idle for a while end again.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

namespace plenovar::platform {

class ThreadPool {
 public:
  ThreadPool(std::string name, std::size_t max_threads,
             std::chrono::milliseconds idle_timeout = std::chrono::seconds(10));
  ~ThreadPool();  // waits for every queued and running job
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  void post(std::function<void()> job);

  // Blocks until no job is queued or running.
  void wait_idle();

  std::size_t thread_count() const;
  std::size_t max_threads() const { return max_threads_; }

 private:
  void worker_loop();

  std::string name_;
  std::size_t max_threads_;
  std::chrono::milliseconds idle_timeout_;
  mutable std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable all_done_;
  std::deque<std::function<void()>> queue_;
  std::size_t threads_ = 0;
  std::size_t idle_ = 0;
  std::size_t running_ = 0;
  bool stopping_ = false;
};

}  // namespace plenovar::platform
