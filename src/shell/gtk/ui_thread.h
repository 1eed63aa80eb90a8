// Carries work to the thread that runs the GTK loop.
//
// A call from the UI thread runs inline. A call from any other thread is
// queued on the UI thread and the caller waits for its result. So a caller
// waits as long as the UI thread is busy: while the UI thread itself is
// blocked (a set-up step or a command body that waits for a worker), a
// worker's window or webview call waits until the UI thread is free again.
// A UI thread that waits for a worker which in turn makes such a call
// deadlocks; UI-thread code must never wait for one.
//
// Once the loop has ended, queued work still runs (so no caller is left
// waiting) and new calls from other threads get the fallback value. Work
// handed to run_or_post from other threads after that is kept for
// finish(): releases owed to the UI thread (the engine's reply objects)
// still happen there, once no other thread is left to hand over more.
#pragma once

#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>

namespace plenovar::shell::gtk {

class UiThread {
 public:
  // The calling thread becomes the UI thread.
  UiThread();
  UiThread(const UiThread&) = delete;
  UiThread& operator=(const UiThread&) = delete;

  bool is_current() const { return std::this_thread::get_id() == owner_; }

  // Queues work for the UI thread and returns at once; false once stopped.
  bool post(std::function<void()> work);

  // Runs work now on the UI thread, or queues it from any other thread;
  // never waits. After stop(), work from other threads waits for finish().
  void run_or_post(std::function<void()> work);

  // Runs work on the UI thread and returns its result; off the UI thread the
  // caller waits. After stop(), off-thread calls return when_stopped.
  template <class F, class R = std::invoke_result_t<F&>>
  R call(F work, R when_stopped) {
    if (is_current()) return work();
    auto task = std::make_shared<std::packaged_task<R()>>(std::move(work));
    auto result = task->get_future();
    if (!post([task] { (*task)(); })) return when_stopped;
    return result.get();
  }

  // Refuses new work from other threads and runs what is queued. UI thread.
  void stop();
  // Runs what run_or_post kept after stop(). UI thread, once the other
  // threads are done.
  void finish();

 private:
  void queue_locked(std::function<void()> work);
  static int drain_source(void* self);
  void drain();

  std::thread::id owner_;
  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
  std::deque<std::function<void()>> after_stop_;
  bool scheduled_ = false;
  bool stopped_ = false;
};

}  // namespace plenovar::shell::gtk
