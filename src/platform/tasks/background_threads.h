// Threads of their own that run beside the UI loop until the program ends
// (the folder watchers, the wait for a "configure" run). Each one pauses
// through this set, so that a stop reaches it at once, and the set joins
// every one of them when it stops: none is left running while what it reads
// goes away.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/result.h"

namespace plenovar::platform {

class BackgroundThreads {
 public:
  BackgroundThreads() = default;
  ~BackgroundThreads();  // stops and joins them
  BackgroundThreads(const BackgroundThreads&) = delete;
  BackgroundThreads& operator=(const BackgroundThreads&) = delete;

  // Runs body on a new thread. Fails with the system's reason when no thread
  // can be started, and once the set has stopped. Threads that have ended
  // by now are joined here, so a set that starts many short ones keeps few.
  Status start(std::function<void()> body);

  // Waits that long, or less when a stop comes; false once stopped.
  bool pause(std::chrono::milliseconds how_long);

  // Asks every thread to end (their next pause returns false) and joins
  // them all. Calling it again does nothing.
  void stop();

 private:
  struct Running {
    std::thread thread;
    bool ended = false;
  };
  std::vector<std::thread> take_ended_locked();

  std::mutex mutex_;
  std::condition_variable stopped_changed_;
  bool stopped_ = false;
  std::list<Running> running_;
};

}  // namespace plenovar::platform
