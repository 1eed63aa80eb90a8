// A real GTK + WebKitGTK application for a test: an in-test page store, a
// permission table, a recording command handler and a loop with a deadline.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "shell/app_context.h"
#include "shell/shell.h"
#include "shell/permissions.h"
#include "temp_dir.h"

namespace plenovar::testing {

// How long a test waits for what the engine does at last: a bound for a
// test that would otherwise hang, not a time that any step should take. A
// loaded machine makes the engine slow, and slowness is no failure.
inline constexpr std::chrono::seconds kEngineBound{240};
// The same for a whole run of an application.
inline constexpr int kRunBoundMs = 600000;

// Looks at the condition every 25 ms until it holds or kEngineBound has
// passed; whether it held. For worker threads, never the UI thread.
bool eventually(const std::function<bool()>& condition);

// Runs work on the UI thread and waits for its value (from a worker
// thread, while the loop runs).
template <class F>
auto on_ui_thread(shell::App& app, F work) -> decltype(work()) {
  auto task = std::make_shared<std::packaged_task<decltype(work())()>>(std::move(work));
  auto result = task->get_future();
  app.run_on_ui_thread([task] { (*task)(); });
  return result.get();
}

class TestPages : public shell::PageSource {
 public:
  // A file name ("index.html") is stored at its path ("/index.html").
  void add(std::string path, std::string bytes, std::vector<std::string> hashes = {});
  std::optional<std::span<const std::uint8_t>> get(std::string_view path) const override;
  std::vector<std::string> paths() const override;
  std::vector<std::string> script_hashes(std::string_view html_path) const override;

 private:
  std::map<std::string, std::string, std::less<>> files_;
  std::map<std::string, std::vector<std::string>, std::less<>> hashes_;
};

// The CSP hash source of a script text: 'sha256-<base64>'.
std::string script_hash(std::string_view script);

// Grants a command to the app pages of the given window labels.
void grant_local(shell::PermissionTable& table, const std::string& command,
                 std::vector<std::string> window_labels);

// Grants a command to the pages of a remote URL pattern in the given windows.
void grant_remote(shell::PermissionTable& table, const std::string& command,
                  const std::string& url_pattern, std::vector<std::string> window_labels);

// Holds a stand-in server's answer until the test opens it.
class Gate {
 public:
  void open();
  void wait();

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

// A static file server on 127.0.0.1 (a second origin for the pages). It
// answers /redirect?to=<url> with a 302 and logs every request it receives
// ("GET /path?query") before it answers.
class StaticServer {
 public:
  StaticServer();
  ~StaticServer();
  StaticServer(const StaticServer&) = delete;
  StaticServer& operator=(const StaticServer&) = delete;
  void add(std::string_view path, std::string_view bytes) const { dir_.write(path, bytes); }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int port() const { return port_; }
  std::vector<std::string> requests() const;

 private:
  TempDir dir_;
  TempDir log_dir_;
  int port_ = 0;
  int pid_ = 0;
};

struct RecordedCall {
  std::string command;
  shell::Json args;
  std::string webview;
  std::string url;
  std::string window_error;  // empty when the calling window was handed over
};

class ShellTest {
 public:
  ShellTest();

  std::shared_ptr<TestPages> pages = std::make_shared<TestPages>();
  // Names the engine's storage and cache folders; empty: the engine's own.
  std::string identifier;
  shell::PermissionTable permissions;
  std::string content_security_policy;
  std::vector<shell::WindowSpec> configured_windows;
  // Answers a call; return false to leave it unknown. Default: the "report"
  // command records and resolves with null.
  std::function<bool(shell::App&, shell::CommandCall&)> on_command;
  std::function<void(shell::Window&, shell::WindowEvent&)> on_window_event;
  std::function<Status(shell::App&)> setup;
  // Called on the UI thread whenever a call was recorded.
  std::function<void(shell::App&, const RecordedCall&)> on_recorded;

  // Builds and runs the application; a loop still running after the deadline
  // is ended with exit code -1.
  int run(int deadline_ms = kRunBoundMs);

  std::vector<RecordedCall> calls() const;
  std::vector<RecordedCall> calls_of(const std::string& command) const;

 private:
  mutable std::mutex mutex_;
  std::vector<RecordedCall> calls_;
};

shell::WindowSpec app_window(std::string label, std::string page);

}  // namespace plenovar::testing
