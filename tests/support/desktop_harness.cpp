/*
 * Builds a command-test setting around a FakeApp. The constructor registers the managed and
 * feature states, wires the features and fills Services with fakes, and call sends a command
 * through dispatch_command as a given webview. Threads that the code under test starts are
 * collected under a mutex and joined on destruction, once the task runtime is idle.
 */
#include "desktop_harness.h"

#include "app/managed_states.h"
#include "app/runtime_http_client.h"
#include "main/dispatch.h"
#include "main/wiring.h"

namespace plenovar::testing {

DesktopHarness::DesktopHarness(bool office_local, platform::TaskLimits limits) : app(limits) {
  register_managed_states(app.managed());
  register_feature_states(app.managed());
  wire_features(services);
  // Empty files at these two paths give the install folder a runtime and a launcher that exist on
  // disk.
  install.write("runtime/python/python.exe", "");
  install.write("kit/launcher.py", "");
  auto folder = install.path();
  services.install_dir = [folder]() -> Result<std::filesystem::path> { return folder; };
  services.office_local = [office_local] { return office_local; };
  services.launcher = launcher;
  services.tcp_probe = probe;
  services.runtime_http_clients = runtime::runtime_http_client;
  services.office_server_wait = {5, std::chrono::milliseconds(1)};
  // Threads are kept rather than detached so the destructor can join them. The mutex is there
  // because start_thread may be called from several threads at once.
  services.start_thread = [this](std::function<void()> body) {
    std::lock_guard lock(threads_mutex_);
    threads_.emplace_back(std::move(body));
  };
  services.start_watcher = [this](std::function<void()> body) -> Status {
    watchers.push_back(std::move(body));
    return {};
  };
}

DesktopHarness::~DesktopHarness() {
  // Tasks are drained first because a running task can still start a thread through start_thread,
  // and join_threads would then miss it.
  app.tasks().wait_idle();
  join_threads();
}

void DesktopHarness::join_threads() {
  // This loops because a joined thread may have started more threads. Swapping the list out under
  // the lock lets the joins run unlocked, so those threads can still register. It returns only
  // when a round finds the list empty.
  while (true) {
    std::vector<std::thread> running;
    {
      std::lock_guard lock(threads_mutex_);
      running.swap(threads_);
    }
    if (running.empty()) return;
    for (auto& thread : running) thread.join();
  }
}

std::shared_ptr<FakeWebview> DesktopHarness::open_page(const std::string& label,
                                                       const std::string& url) {
  shell::WindowSpec spec;
  spec.label = label;
  spec.webview.label = label;
  spec.webview.address = shell::PageAddress::external(url);
  (void)app.create_window(std::move(spec));
  auto webview = app.fake_webview(label);
  webview->set_url(url);
  return webview;
}

Result<Json> DesktopHarness::call(const std::string& name, Json args, const std::string& label) {
  auto handler = [this](shell::App& shell_app, shell::CommandCall command) {
    return dispatch_command(services, shell_app, std::move(command));
  };
  return app.call(handler, name, std::move(args), label);
}

}  // namespace plenovar::testing
