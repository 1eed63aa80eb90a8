#include "fifo_probe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

namespace plenovar::testing {

void make_fifo(const std::filesystem::path& path) {
  if (::mkfifo(path.c_str(), 0644) != 0) throw std::runtime_error("mkfifo " + path.string());
}

bool returns_without_opening_fifo(const std::filesystem::path& fifo,
                                  const std::function<void()>& body) {
  std::atomic<bool> returned = false;
  std::thread runner([&] {
    body();
    returned = true;
  });
  bool opened = false;
  while (!returned) {
    // A write-only open that does not wait succeeds only while a reader has
    // the FIFO open (or waits in its open).
    int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer >= 0) {
      // Only the FIFO counts: body may have put a file in its place.
      struct stat status {};
      if (::fstat(writer, &status) == 0 && S_ISFIFO(status.st_mode)) opened = true;
      ::close(writer);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  runner.join();
  return !opened;
}

}  // namespace plenovar::testing
