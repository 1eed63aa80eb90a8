// The smallest program that shows ThreadSanitizer's reports on libstdc++'s
// own release of an exception that a future carried to another thread,
// which tests/tsan.supp suppresses.
//
// The job's thread stores the exception in the task's shared state; the
// waiting thread takes it with get(), which lets go of the state, then reads
// the exception (its vtable pointer for what(), then the message). The job's
// thread lets go of the task last, so the exception and its message are
// freed there. What orders the two threads is the exception's own reference
// count, which libstdc++.so keeps in its uninstrumented code: the sanitizer
// sees neither that count nor the order it gives, and reports the frees
// (in std::runtime_error::~runtime_error and in exception_ptr::_M_release)
// as racing with the reads. TaskRuntime::spawn_blocking and TaskRuntime::join
// do exactly this.
//
// Built under ThreadSanitizer only. ctest runs it twice: without the
// suppressions it must still report the two races (so that a libstdc++
// that no longer needs the lines shows itself), and with them it must pass.
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

int main() {
  auto task = std::make_shared<std::packaged_task<void()>>(
      [] { throw std::runtime_error("a job that failed, with a message"); });
  auto future = task->get_future();
  std::thread worker([task = std::move(task)]() mutable {
    (*task)();
    // Time, which the sanitizer does not count as order: the waiter reads
    // the message before this thread lets go of it.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    task.reset();
  });
  std::string message;
  try {
    future.get();
  } catch (const std::exception& e) {
    message = std::string("failed: ") + e.what();
  }
  worker.join();
  return message.empty() ? 1 : 0;
}
