// The asynchronous task runtime: a worker pool for tasks, a blocking pool for
// jobs that hold their thread (digests, unpacking, assist runs), and a way to
// run one task to its end on the calling thread.
#pragma once

#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <type_traits>

#include "platform/result.h"
#include "platform/thread_pool.h"

namespace plenovar::platform {

class TaskRuntime {
 public:
  TaskRuntime() : workers_("plenovar-worker"), blocking_("plenovar-block") {}

  // Starts a task and lets it go. An exception ends only that task.
  void spawn(std::function<void()> task) {
    workers_.post([task = std::move(task)] {
      try {
        task();
      } catch (...) {
      }
    });
  }

  // Runs a blocking job; its future carries the value or the exception.
  template <class F>
  auto spawn_blocking(F job) -> std::future<std::invoke_result_t<F>> {
    using T = std::invoke_result_t<F>;
    auto task = std::make_shared<std::packaged_task<T()>>(std::move(job));
    auto future = task->get_future();
    blocking_.post([task] { (*task)(); });
    return future;
  }

  // Waits for a blocking job's result; a job that failed with an exception
  // reaches the waiting task as an error message.
  template <class T>
  static Result<T> join(std::future<Result<T>> future) {
    try {
      return future.get();
    } catch (const std::exception& e) {
      return fail(std::string("blocking job failed: ") + e.what());
    } catch (...) {
      return fail("blocking job failed");
    }
  }

  // Runs a task to its end on the calling thread, with the pools available.
  template <class F>
  auto block_on(F task) -> std::invoke_result_t<F> {
    return task();
  }

  // Waits until both pools are empty (tests, orderly shutdown).
  void wait_idle() {
    workers_.wait_idle();
    blocking_.wait_idle();
  }

 private:
  ThreadPool workers_;
  ThreadPool blocking_;
};

}  // namespace plenovar::platform
