/*
 * Runs posted jobs on a pool of threads that is created on demand up to a ceiling and shrinks when
 * threads sit idle. post queues a job and either wakes an idle worker or starts a new one. Each
 * worker takes jobs under the mutex, runs them unlocked, and on leaving moves its own handle into
 * ended_, which a later post or the destructor joins. wait_idle and the destructor wait on
 * all_done_, which workers signal.
 */
#include "platform/tasks/thread_pool.h"

#include <pthread.h>

#include <thread>

namespace plenovar::platform {

// A ceiling of zero is raised to one, so posted jobs always have a thread.
ThreadPool::ThreadPool(std::string name, std::size_t max_threads,
                       std::chrono::milliseconds idle_timeout)
    : name_(std::move(name)), max_threads_(max_threads > 0 ? max_threads : 1),
      idle_timeout_(idle_timeout) {}

ThreadPool::~ThreadPool() {
  std::vector<std::thread> ended;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    stopping_ = true;
    work_ready_.notify_all();
    // Workers leave only when the queue is empty, so every queued job still runs before this
    // returns.
    all_done_.wait(lock, [this] { return threads_.empty(); });
    ended.swap(ended_);
  }
  join_all(ended);
}

void ThreadPool::post(std::function<void()> job) {
  std::vector<std::thread> ended;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Threads that ended idle are joined after the lock is released.
    ended.swap(ended_);
    queue_.push_back(std::move(job));
    if (idle_ > 0) work_ready_.notify_one();
    // A new thread starts only when queued jobs outnumber idle threads. With one idle thread and
    // one job, that thread is woken and none is added; with none idle, a thread is added if below
    // the ceiling.
    if (idle_ < queue_.size() && threads_.size() < max_threads_) {
      try {
        std::thread thread([this] { worker_loop(); });
        // The id is taken before the handle moves. The worker's own lookup succeeds because it
        // needs the mutex, which is held until the entry is stored.
        auto id = thread.get_id();
        threads_.emplace(id, std::move(thread));
      } catch (...) {
        // No thread runs the job: take it back and let the caller see the
        // failure. The ended threads are still joined, by the destructor.
        queue_.pop_back();
        for (auto& thread : ended) ended_.push_back(std::move(thread));
        throw;
      }
    }
  }
  join_all(ended);
}

void ThreadPool::join_all(std::vector<std::thread>& threads) {
  for (auto& thread : threads) thread.join();
}

void ThreadPool::wait_idle() {
  std::unique_lock<std::mutex> lock(mutex_);
  all_done_.wait(lock, [this] { return queue_.empty() && running_ == 0; });
}

std::size_t ThreadPool::thread_count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return threads_.size();
}

// Ends after idle_timeout_ with nothing to do, or once stopping with an empty queue.
void ThreadPool::worker_loop() {
  pthread_setname_np(pthread_self(), name_.substr(0, 15).c_str());
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (queue_.empty()) {
      if (stopping_) break;
      ++idle_;
      bool woke = work_ready_.wait_for(lock, idle_timeout_,
                                       [this] { return !queue_.empty() || stopping_; });
      --idle_;
      // A timeout with an empty queue and no stop request ends this thread.
      if (!woke) break;
      continue;
    }
    auto job = std::move(queue_.front());
    queue_.pop_front();
    ++running_;
    // Jobs run unlocked so that posts and other workers go on meanwhile.
    lock.unlock();
    job();
    // The job and whatever it captured are destroyed before the lock is taken again and before it
    // counts as done.
    job = nullptr;
    lock.lock();
    --running_;
    if (queue_.empty() && running_ == 0) all_done_.notify_all();
  }
  auto self = threads_.find(std::this_thread::get_id());
  // A thread cannot join itself, so its handle is left for a later post or the destructor.
  ended_.push_back(std::move(self->second));
  threads_.erase(self);
  // Wakes the destructor, which waits for threads_ to empty.
  all_done_.notify_all();
}

}  // namespace plenovar::platform
