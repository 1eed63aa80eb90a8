// Reaps the children whose handles were dropped while they still ran, so no
// zombie is left behind, on one thread that sleeps until one of them ends.
// The thread is joined when the reaper goes: the launcher and every child it
// started hold it, so it lives as long as the last of them.
#pragma once

#include <sys/types.h>

#include <mutex>
#include <thread>
#include <vector>

namespace plenovar::platform {

class ChildReaper {
 public:
  ChildReaper();
  // Stops and joins the thread; children still running then are left to be
  // reaped by whoever outlives this process.
  ~ChildReaper();
  ChildReaper(const ChildReaper&) = delete;
  ChildReaper& operator=(const ChildReaper&) = delete;

  // Hands over a child of this process that nobody will wait for.
  void adopt(pid_t pid);

 private:
  struct Adopted {
    pid_t pid;
    int pidfd;  // -1 where the system cannot give one: looked at each second
  };
  void loop();
  void wake();

  std::mutex mutex_;
  std::vector<pid_t> handed_over_;
  bool stopping_ = false;
  int wake_read_ = -1;
  int wake_write_ = -1;
  std::thread thread_;
};

}  // namespace plenovar::platform
