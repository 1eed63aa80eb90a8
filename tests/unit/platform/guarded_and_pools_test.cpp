#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>

#include "app/managed_states.h"
#include "platform/guarded.h"
#include "platform/task_runtime.h"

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

// Twenty tasks that hang must not delay the next one.
TEST(TaskRuntime, HungTasksDoNotStarveNewOnes) {
  platform::TaskRuntime tasks;
  std::promise<void> release;
  auto released = release.get_future().share();
  for (int i = 0; i < 20; ++i) tasks.spawn([released] { released.wait(); });
  std::promise<void> ran;
  auto done = ran.get_future();
  tasks.spawn([&] { ran.set_value(); });
  EXPECT_EQ(done.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  release.set_value();
  tasks.wait_idle();
}

TEST(TaskRuntime, BlockingJobFailureReachesTheWaiterAsError) {
  platform::TaskRuntime tasks;
  auto ok = platform::TaskRuntime::join(tasks.spawn_blocking([]() -> Result<int> { return 7; }));
  EXPECT_EQ(*ok, 7);
  auto failed = platform::TaskRuntime::join(
      tasks.spawn_blocking([]() -> Result<int> { throw std::runtime_error("boom"); }));
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().find("boom"), std::string::npos);
}

}  // namespace
}  // namespace plenovar
