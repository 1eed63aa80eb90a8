// An in-memory webview shell for unit tests: windows and webviews whose URLs
// a test sets, every operation recorded, and failures a test can inject.
// Operations run inline on the calling thread; "the UI thread" is whichever
// thread calls.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/shell.h"

namespace plenovar::testing {

using shell::Json;

class FakeApp;

class FakeWebview : public shell::Webview {
 public:
  FakeWebview(std::string label, std::string window_label, shell::WebviewSpec spec);

  std::string label() const override { return label_; }
  std::string window_label() const override { return window_label_; }
  Result<std::string> url() const override;
  Status navigate(const std::string& url) override;
  Status eval(const std::string& script) override;
  Status set_bounds(const shell::LogicalRect& bounds) override;
  Status set_auto_resize(bool enabled) override;
  Status show() override;
  Status hide() override;

  // Test controls and records.
  void set_url(std::string url);
  void fail_url(std::string error);  // url() fails with it
  void fail_operations(std::string error);  // every other operation fails
  std::vector<std::string> scripts() const;
  std::vector<std::string> navigations() const;
  std::optional<shell::LogicalRect> bounds() const;
  bool auto_resize() const;
  bool visible() const;
  const shell::WebviewSpec& spec() const { return spec_; }

 private:
  Status check() const;

  std::string label_;
  std::string window_label_;
  shell::WebviewSpec spec_;
  mutable std::mutex mutex_;
  std::string url_;
  std::optional<std::string> url_error_;
  std::optional<std::string> op_error_;
  std::vector<std::string> scripts_;
  std::vector<std::string> navigations_;
  std::optional<shell::LogicalRect> bounds_;
  bool auto_resize_ = false;
  bool visible_ = true;
};

class FakeWindow : public shell::Window {
 public:
  FakeWindow(FakeApp& app, shell::WindowSpec spec);

  std::string label() const override { return spec_.label; }
  Status show() override;
  Status hide() override;
  Status close() override;
  Status set_focus() override;
  Status unminimize() override;
  Result<bool> is_visible() const override;
  Result<shell::PhysicalSize> inner_size() const override;
  Result<double> scale_factor() const override;
  std::vector<std::shared_ptr<shell::Webview>> webviews() const override;
  Result<std::shared_ptr<shell::Webview>> add_child_webview(shell::ChildWebviewSpec spec) override;

  // Test controls and records.
  const shell::WindowSpec& spec() const { return spec_; }
  std::shared_ptr<FakeWebview> main_webview() const;
  std::vector<std::string> operations() const;  // "show", "hide", "focus", …
  void set_inner_size(shell::PhysicalSize size);
  void set_scale_factor(double scale);
  void fail_operations(std::string error);
  void fail_child_webviews(std::string error);

 private:
  Status record(const char* operation);

  FakeApp& app_;
  shell::WindowSpec spec_;
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<FakeWebview>> webviews_;
  std::vector<std::string> operations_;
  bool visible_;
  shell::PhysicalSize inner_size_;
  double scale_factor_ = 1.0;
  std::optional<std::string> op_error_;
  std::optional<std::string> child_error_;
};

class FakeApp : public shell::App {
 public:
  explicit FakeApp(platform::TaskLimits limits = {});
  ~FakeApp() override;

  Result<std::shared_ptr<shell::Window>> create_window(shell::WindowSpec spec) override;
  std::shared_ptr<shell::Window> get_window(std::string_view label) const override;
  std::shared_ptr<shell::Webview> get_webview(std::string_view label) const override;
  void exit(int code) override;
  void restart() override;
  void warm_up_webview() override;
  void run_on_ui_thread(std::function<void()> work) override { work(); }
  bool on_ui_thread() const override { return true; }
  platform::TaskRuntime& tasks() override { return tasks_; }
  shell::ManagedState& managed() override { return states_; }

  // Test controls and records.
  void set_window_event_handler(shell::WindowEventHandler handler);
  // Delivers an event to the handler as the shell would; for CloseRequested
  // the window is destroyed unless the handler prevented it.
  void send_event(const std::string& label, shell::WindowEvent event);
  void fail_create_window(std::string error);
  std::shared_ptr<FakeWindow> fake_window(std::string_view label) const;
  std::shared_ptr<FakeWebview> fake_webview(std::string_view label) const;
  std::vector<std::string> created_windows() const;  // labels, in order
  std::optional<int> exit_code() const;
  int restarts() const;
  // How often an engine was warmed up for the next webview.
  int warm_ups() const;

  // Invokes a command through a handler and returns what the page would get.
  // Waits for task commands to answer.
  Result<Json> call(const shell::CommandHandler& handler, const std::string& name, Json args,
                    const std::string& webview_label);

 private:
  friend class FakeWindow;
  void destroy_window(const std::string& label);

  platform::TaskRuntime tasks_;
  shell::ManagedState states_;
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<FakeWindow>> windows_;
  std::vector<std::string> created_;
  shell::WindowEventHandler event_handler_;
  std::optional<std::string> create_error_;
  std::optional<int> exit_code_;
  int restarts_ = 0;
  int warm_ups_ = 0;
};

}  // namespace plenovar::testing
