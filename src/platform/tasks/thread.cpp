/*
 * Runs one body on a fresh POSIX thread with a chosen name and stack size, then joins it before
 * returning. A start failure and an exception escaping the body are reported as distinct
 * ThreadFailure values.
 */
#include "platform/tasks/thread.h"

#include <pthread.h>

namespace plenovar::platform {

namespace {

struct ThreadStart {
  std::string name;
  std::function<void()> body;
  bool failed = false;
};

void* thread_entry(void* raw) {
  auto* start = static_cast<ThreadStart*>(raw);
  // Linux thread names hold 16 bytes with the terminator, hence 15 characters.
  pthread_setname_np(pthread_self(), start->name.substr(0, 15).c_str());
  try {
    start->body();
  } catch (...) {
    start->failed = true;
  }
  return nullptr;
}

}  // namespace

std::expected<void, ThreadFailure> run_on_new_thread(const std::string& name,
                                                     std::size_t stack_size,
                                                     std::function<void()> body) {
  // The thread gets this frame's address; that is valid because the function joins before
  // returning.
  ThreadStart start{name, std::move(body)};
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return std::unexpected(ThreadFailure::CannotStart);
  pthread_t thread;
  // pthread_create is tried only if the stack size was accepted.
  bool started = pthread_attr_setstacksize(&attributes, stack_size) == 0 &&
                 pthread_create(&thread, &attributes, thread_entry, &start) == 0;
  // Threads already created are unaffected by destroying their attributes.
  pthread_attr_destroy(&attributes);
  if (!started) return std::unexpected(ThreadFailure::CannotStart);
  pthread_join(thread, nullptr);
  // Read after the join, which orders it after the thread's write.
  if (start.failed) return std::unexpected(ThreadFailure::Failed);
  return {};
}

}  // namespace plenovar::platform
