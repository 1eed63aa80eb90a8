#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

#include "app/managed_states.h"
#include "hang_bound.h"
#include "platform/tasks/background_threads.h"
#include "platform/tasks/guarded.h"
#include "platform/tasks/task_runtime.h"
#include "platform/tasks/thread_pool.h"

namespace plenovar {
namespace {

TEST(Guarded, UnwindingHolderPoisonsTheValue) {
  Guarded<int> value{1};
  EXPECT_FALSE(value.lock().poisoned());
  try {
    auto guard = value.lock();
    *guard = 2;
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
  auto guard = value.lock();
  EXPECT_TRUE(guard.poisoned());
  EXPECT_EQ(*guard, 2);
}

TEST(Guarded, ExceptionCaughtInsideTheScopeDoesNotPoison) {
  Guarded<int> value{1};
  {
    auto guard = value.lock();
    try {
      throw std::runtime_error("handled");
    } catch (...) {
    }
  }
  EXPECT_FALSE(value.lock().poisoned());
}

TEST(ManagedStates, RegisteredInOrderWithInitialValues) {
  shell::ManagedState states;
  register_managed_states(states);
  std::vector<std::type_index> expected = {typeid(Runtime),    typeid(Updates),
                                           typeid(Processes),  typeid(AiPage),
                                           typeid(InlinePage), typeid(InlineOpen),
                                           typeid(InlineWidth)};
  EXPECT_EQ(states.types(), expected);
  EXPECT_TRUE(states.get<Runtime>().status.lock()->status.is_null());
  EXPECT_TRUE(states.get<Updates>().last_status.lock()->is_null());
  EXPECT_FALSE(states.get<Updates>().pending_update.lock()->has_value());
  EXPECT_FALSE(states.get<Updates>().update_busy.load());
  EXPECT_TRUE(states.get<Processes>().children.lock()->empty());
  EXPECT_FALSE(*states.get<AiPage>().shows_local_page.lock());
  EXPECT_FALSE(*states.get<InlinePage>().shows_local_page.lock());
  EXPECT_FALSE(*states.get<InlineOpen>().open.lock());
  EXPECT_EQ(*states.get<InlineWidth>().width.lock(), 480.0);
}

TEST(ManagedStates, MissingStateIsABrokenInvariant) {
  shell::ManagedState states;
  EXPECT_THROW(states.get<Runtime>(), std::logic_error);
}

// A pool holds no more threads than its ceiling, however many jobs wait,
// and runs every job once threads come free.
TEST(ThreadPool, GrowsToItsCeilingThenQueues) {
  std::promise<void> release;
  auto released = release.get_future().share();
  std::atomic<int> ran = 0;
  {
    platform::ThreadPool pool("test-pool", 4);
    for (int i = 0; i < 1000; ++i)
      pool.post([&ran, released] {
        released.wait();
        ++ran;
      });
    EXPECT_EQ(pool.thread_count(), 4u);
    release.set_value();
    pool.wait_idle();
    EXPECT_EQ(ran.load(), 1000);
    EXPECT_LE(pool.thread_count(), 4u);
  }
}

// What a thread does as it ends (a library's per-thread clean-up, such as
// OpenSSL's) is over when the pool is gone: every thread has been joined,
// those that ended idle and those still waiting for work alike.
TEST(ThreadPool, EveryThreadHasEndedWhenThePoolIsGone) {
  struct AtThreadEnd {
    std::atomic<int>* ended;
    ~AtThreadEnd() {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      ++*ended;
    }
  };
  std::atomic<int> ended = 0;
  auto mark_thread = [&ended] { thread_local AtThreadEnd at_end{&ended}; };
  {
    platform::ThreadPool pool("test-pool", 3, std::chrono::milliseconds(1));
    std::promise<void> release;
    auto released = release.get_future().share();
    std::atomic<int> started = 0;
    for (int i = 0; i < 3; ++i)
      pool.post([&, released] {
        mark_thread();
        ++started;
        released.wait();
      });
    while (started < 3) std::this_thread::yield();
    release.set_value();
    pool.wait_idle();
    // Idle for longer than their time-out: these threads end on their own.
    while (pool.thread_count() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    pool.post(mark_thread);
    pool.wait_idle();
  }
  EXPECT_EQ(ended.load(), 4);
}

// Twenty blocking jobs that never end (hung assist runs), handed over by
// tasks that do not wait for them, leave the workers free: with a worker
// pool of two, the next task still runs.
TEST(TaskRuntime, HungBlockingJobsDoNotStarveNewTasks) {
  platform::TaskRuntime tasks({.workers = 2, .blocking = 64});
  std::promise<void> release;
  auto released = release.get_future().share();
  std::atomic<int> answered = 0;
  for (int i = 0; i < 20; ++i)
    tasks.spawn([&] {
      tasks.spawn_blocking_then([released] { released.wait(); return 1; },
                                [&answered](std::optional<int> value) { answered += value.value_or(0); });
    });
  std::promise<void> ran;
  auto done = ran.get_future();
  tasks.spawn([&] { ran.set_value(); });
  EXPECT_EQ(done.wait_for(testing::kHangBound), std::future_status::ready);
  EXPECT_EQ(answered.load(), 0);
  release.set_value();
  tasks.wait_idle();
  EXPECT_EQ(answered.load(), 20);
}

TEST(TaskRuntime, BlockingJobFailureReachesTheWaiterAsError) {
  platform::TaskRuntime tasks;
  auto ok = platform::TaskRuntime::join(tasks.spawn_blocking([]() -> Result<int> { return 7; }));
  EXPECT_EQ(*ok, 7);
  auto failed = platform::TaskRuntime::join(
      tasks.spawn_blocking([]() -> Result<int> { throw std::runtime_error("boom"); }));
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().find("boom"), std::string::npos);

  std::promise<std::optional<int>> handed;
  tasks.spawn_blocking_then([]() -> int { throw std::runtime_error("boom"); },
                            [&](std::optional<int> value) { handed.set_value(value); });
  EXPECT_EQ(handed.get_future().get(), std::nullopt);
}

// A stop reaches a thread in its pause at once, and returns only once the
// thread has ended; after it nothing more starts.
TEST(BackgroundThreads, StopEndsEveryPauseAndJoinsEveryThread) {
  std::atomic<int> ended = 0;
  std::atomic<int> pausing = 0;
  platform::BackgroundThreads threads;
  for (int i = 0; i < 2; ++i)
    ASSERT_TRUE(threads.start([&] {
      ++pausing;
      while (threads.pause(std::chrono::hours(1))) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      ++ended;
    }));
  // One that has ended by itself is joined along the way.
  ASSERT_TRUE(threads.start([&] { ++ended; }));
  while (pausing < 2) std::this_thread::yield();
  threads.stop();
  EXPECT_EQ(ended.load(), 3);
  EXPECT_FALSE(threads.pause(std::chrono::hours(1)));
  EXPECT_FALSE(threads.start([] {}));
  threads.stop();
}

// A body that throws ends its own thread, not the program.
TEST(BackgroundThreads, AFailingBodyEndsOnlyItsThread) {
  platform::BackgroundThreads threads;
  ASSERT_TRUE(threads.start([] { throw std::runtime_error("broken invariant"); }));
  std::atomic<bool> ran = false;
  ASSERT_TRUE(threads.start([&] { ran = true; }));
  threads.stop();
  EXPECT_TRUE(ran.load());
}

}  // namespace
}  // namespace plenovar
