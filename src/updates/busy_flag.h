// `update_busy` as held by one check or installation: released on every way
// out of it, an exception included, unless the process is restarting.
#pragma once

#include <atomic>
#include <exception>
#include <expected>
#include <string>

namespace plenovar::updates {

class BusyFlagHold {
 public:
  // The caller has just won the flag by a test-and-set.
  explicit BusyFlagHold(std::atomic<bool>& flag) : flag_(flag) {}
  ~BusyFlagHold() {
    if (!kept_) flag_.store(false);
  }
  BusyFlagHold(const BusyFlagHold&) = delete;
  BusyFlagHold& operator=(const BusyFlagHold&) = delete;

  // The process restarts into the installed update; nothing may start another.
  void keep_for_restart() { kept_ = true; }

 private:
  std::atomic<bool>& flag_;
  bool kept_ = false;
};

// Runs one call into the updater component; an exception from it is that
// step's failure, like any failure it reports.
template <class Step>
auto updater_step(Step step) -> decltype(step()) {
  try {
    return step();
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  } catch (...) {
    return std::unexpected(std::string("the updater failed"));
  }
}

}  // namespace plenovar::updates
