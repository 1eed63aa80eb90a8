/*
 * Waits on child processes handed over to it, on a background thread. adopt queues a pid under the
 * mutex and writes a byte to a non-blocking pipe. The loop moves queued pids into its own list,
 * each with a pidfd, polls the pipe and those pidfds, and after every wake calls waitpid without
 * blocking on each child. Where no pidfd opens, poll times out each second so such children are
 * still checked.
 */
#include "platform/process/child_reaper_posix.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace plenovar::platform {

namespace {

int open_pidfd(pid_t pid) {
#ifdef SYS_pidfd_open
  // Gives -1 on failure; that child is then checked by the one-second timeout.
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  return -1;
#endif
}

// True when waitpid collected the child or failed other than by EINTR; 0 means it still runs.
bool reaped(pid_t pid) {
  pid_t got;
  while ((got = ::waitpid(pid, nullptr, WNOHANG)) < 0 && errno == EINTR) {
  }
  // Already reaped elsewhere (or not ours): nothing is left to wait for.
  return got != 0;
}

}  // namespace

ChildReaper::ChildReaper() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) < 0) throw std::system_error(errno, std::generic_category(), "pipe");
  wake_read_ = ends[0];
  wake_write_ = ends[1];
  try {
    // The thread starts only once both pipe ends are stored, because loop polls wake_read_ at
    // once.
    thread_ = std::thread([this] { loop(); });
  } catch (...) {
    ::close(wake_read_);
    ::close(wake_write_);
    throw;
  }
}

ChildReaper::~ChildReaper() {
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex before wake, so the woken loop sees it and breaks.
    stopping_ = true;
  }
  wake();
  thread_.join();
  ::close(wake_read_);
  ::close(wake_write_);
}

void ChildReaper::adopt(pid_t pid) {
  {
    std::lock_guard lock(mutex_);
    handed_over_.push_back(pid);
  }
  wake();
}

void ChildReaper::wake() {
  char byte = 0;
  // A full pipe already holds a wake-up.
  while (::write(wake_write_, &byte, 1) < 0 && errno == EINTR) {
  }
}

void ChildReaper::loop() {
  std::vector<Adopted> adopted;
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) break;
      for (pid_t pid : handed_over_) adopted.push_back({pid, open_pidfd(pid)});
      handed_over_.clear();
    }
    // A pidfd is readable once its process has ended; the pipe wakes the
    // loop for new children and for the stop.
    std::vector<pollfd> watched{{wake_read_, POLLIN, 0}};
    bool any_without_fd = false;
    for (const auto& child : adopted) {
      if (child.pidfd >= 0)
        watched.push_back({child.pidfd, POLLIN, 0});
      else
        any_without_fd = true;
    }
    if (::poll(watched.data(), watched.size(), any_without_fd ? 1000 : -1) < 0 && errno != EINTR) break;
    char drained[64];
    // Empties the pipe so the next poll blocks; O_NONBLOCK ends the read once it is empty.
    while (::read(wake_read_, drained, sizeof drained) > 0) {
    }
    std::erase_if(adopted, [](const Adopted& child) {
      if (!reaped(child.pid)) return false;
      if (child.pidfd >= 0) ::close(child.pidfd);
      return true;
    });
  }
  // Children still running at the stop are not waited for; only their pidfds close.
  for (const auto& child : adopted)
    if (child.pidfd >= 0) ::close(child.pidfd);
}

}  // namespace plenovar::platform
