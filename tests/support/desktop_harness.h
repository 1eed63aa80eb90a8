// A desktop-shell setting for command tests: a fake shell with the managed
// states, an install folder with a runtime, a recording launcher, a TCP
// probe and a thread starter that the harness joins at the end.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/services.h"
#include "fake_shell.h"
#include "recording_launcher.h"
#include "temp_dir.h"

namespace plenovar::testing {

class DesktopHarness {
 public:
  explicit DesktopHarness(bool office_local = false, platform::TaskLimits limits = {});
  ~DesktopHarness();

  // Creates a window whose one webview shows the URL.
  std::shared_ptr<FakeWebview> open_page(const std::string& label, const std::string& url);
  // Runs a command through the dispatcher as the page with that label.
  Result<Json> call(const std::string& name, Json args, const std::string& label);
  // Waits for every thread started through services.start_thread.
  void join_threads();

  FakeApp app;
  TempDir install;
  std::shared_ptr<RecordingLauncher> launcher = std::make_shared<RecordingLauncher>();
  std::shared_ptr<FakeTcpProbe> probe = std::make_shared<FakeTcpProbe>();
  Services services;
  // The folder watchers set-up started; kept, never run.
  std::vector<std::function<void()>> watchers;

 private:
  std::mutex threads_mutex_;
  std::vector<std::thread> threads_;
};

}  // namespace plenovar::testing
