// Jobs that run one after another, in the order they were posted, on a task
// runtime's workers: the order of a sequence is kept while the thread that
// posts it is spared the work. Holds at most one worker at a time.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/tasks/task_runtime.h"

namespace plenovar::platform {

class SerialTasks {
 public:
  explicit SerialTasks(TaskRuntime& runtime) : state_(std::make_shared<State>(runtime)) {}

  void post(std::function<void()> job) {
    std::lock_guard lock(state_->mutex);
    state_->queue.push_back(std::move(job));
    if (state_->draining) return;
    state_->draining = true;
    try {
      state_->runtime.spawn([state = state_] { drain(*state); });
    } catch (...) {
      state_->draining = false;
      state_->queue.pop_back();
      throw;
    }
  }

 private:
  struct State {
    explicit State(TaskRuntime& runtime) : runtime(runtime) {}
    TaskRuntime& runtime;
    std::mutex mutex;
    std::deque<std::function<void()>> queue;
    bool draining = false;
  };

  static void drain(State& state) {
    for (;;) {
      std::function<void()> job;
      {
        std::lock_guard lock(state.mutex);
        if (state.queue.empty()) {
          state.draining = false;
          return;
        }
        job = std::move(state.queue.front());
        state.queue.pop_front();
      }
      try {
        job();
      } catch (...) {
      }
    }
  }

  std::shared_ptr<State> state_;
};

}  // namespace plenovar::platform
