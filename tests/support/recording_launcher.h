// A ProcessLauncher that starts nothing: it records every launch and hands out
// children whose state a test controls. Also a TCP probe a test controls.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/process/process.h"
#include "platform/net/tcp_probe.h"

namespace plenovar::testing {

// The shared state of one fake child.
struct ChildControl {
  void exit(int code);
  bool running() const;
  int kills() const;
  void fail_queries();  // try_wait fails from now on

  mutable std::mutex mutex;
  std::condition_variable changed;
  std::optional<int> exit_code;
  bool query_fails = false;
  bool no_stdin_pipe = false;       // the child offers no input pipe
  std::optional<std::string> stdin_error;  // writing its input fails with this
  std::optional<std::string> wait_error;   // waiting for it fails with this
  int kill_count = 0;
  std::string stdin_text;
  std::string stdout_text;
};

class RecordingLauncher : public platform::ProcessLauncher {
 public:
  Result<std::unique_ptr<platform::Child>> spawn(const platform::ProcessSpec& spec) override;

  // Spawning these words fails.
  void fail_word(std::string word);
  // Called for each new child before it is handed out (e.g. to make it exit).
  void on_spawn(std::function<void(const platform::ProcessSpec&, ChildControl&)> hook);

  std::vector<platform::ProcessSpec> specs() const;
  std::vector<std::string> words() const;  // the last argument of each launch
  std::vector<std::shared_ptr<ChildControl>> children() const;
  std::shared_ptr<ChildControl> child_for(const std::string& word) const;  // the last one

 private:
  mutable std::mutex mutex_;
  std::set<std::string> failing_;
  std::function<void(const platform::ProcessSpec&, ChildControl&)> hook_;
  std::vector<platform::ProcessSpec> specs_;
  std::vector<std::shared_ptr<ChildControl>> children_;
};

class FakeTcpProbe : public platform::TcpProbe {
 public:
  explicit FakeTcpProbe(std::function<bool()> answer = [] { return false; })
      : answer_(std::move(answer)) {}
  bool connects(const std::string& host, std::uint16_t port,
                std::chrono::milliseconds timeout) override;
  int probes() const;
  void set_answer(std::function<bool()> answer);

 private:
  mutable std::mutex mutex_;
  std::function<bool()> answer_;
  int probes_ = 0;
};

}  // namespace plenovar::testing
