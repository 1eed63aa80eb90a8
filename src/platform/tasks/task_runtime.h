// The asynchronous task runtime: a worker pool for tasks, a blocking pool for
// jobs that hold their thread (digests, unpacking, assist runs), and a way to
// run one task to its end on the calling thread.
//
// Both pools are bounded. A task that needs a blocking job's outcome and may
// wait for it without end (an assist run that never finishes) hands its rest
// to spawn_blocking_then instead of waiting, so that waiting holds a blocking
// thread, not a worker.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include "platform/result.h"
#include "platform/tasks/thread_pool.h"
#include "platform/tasks/usable_cpus.h"

namespace plenovar::platform {

struct TaskLimits {
  // Tasks mostly compute or wait briefly (a window operation, a short file
  // or network step), so a few threads for each CPU the process may use.
  std::size_t workers = 4 * static_cast<std::size_t>(usable_cpus());
  // Blocking jobs beyond this many wait their turn.
  std::size_t blocking = 64;
};

class TaskRuntime {
 public:
  explicit TaskRuntime(TaskLimits limits = {})
      : workers_("plenovar-worker", limits.workers), blocking_("plenovar-block", limits.blocking) {}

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

  // Runs a blocking job and hands its value to `then` on the same thread;
  // nothing when the job failed with an exception. The caller does not wait.
  template <class F, class Then>
  void spawn_blocking_then(F job, Then then) {
    blocking_.post([job = std::move(job), then = std::move(then)]() mutable {
      std::optional<std::invoke_result_t<F&>> value;
      try {
        value.emplace(job());
      } catch (...) {
      }
      try {
        then(std::move(value));
      } catch (...) {
      }
    });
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
