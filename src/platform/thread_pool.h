// A pool of threads that grows whenever every thread is busy.
//
// A job that blocks (an office-server wait, a child that never ends) holds its
// thread, so a fixed-size pool could starve the calls queued behind it. This
// pool starts a new thread instead, and lets threads that stayed idle for a
// while end again.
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
  explicit ThreadPool(std::string name,
                      std::chrono::milliseconds idle_timeout = std::chrono::seconds(10));
  ~ThreadPool();  // waits for every queued and running job
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  void post(std::function<void()> job);

  // Blocks until no job is queued or running.
  void wait_idle();

  std::size_t thread_count() const;

 private:
  void worker_loop();

  std::string name_;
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
