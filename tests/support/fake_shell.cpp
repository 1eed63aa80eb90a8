/*
 * Implements in-memory window, webview and app fakes that record each operation and return
 * failures a test injects. FakeApp owns the windows and finds them by label, and each FakeWindow
 * holds its webviews, starting with a main webview built from its own spec. Closing a window goes
 * back to the app through send_event, which runs the installed handler and then destroys the
 * window unless the close was prevented. call builds a CommandCall for a webview, hands it to a
 * handler and blocks on a promise until the reply channel answers.
 */
#include "fake_shell.h"

#include <algorithm>
#include <future>

namespace plenovar::testing {

// ---- FakeWebview ----

FakeWebview::FakeWebview(std::string label, std::string window_label, shell::WebviewSpec spec)
    : label_(std::move(label)),
      window_label_(std::move(window_label)),
      spec_(std::move(spec)),
      url_(spec_.address.url()) {}

// Every caller already holds mutex_, so op_error_ is read here without locking again.
Status FakeWebview::check() const {
  if (op_error_) return fail(*op_error_);
  return {};
}

Result<std::string> FakeWebview::url() const {
  std::lock_guard lock(mutex_);
  // A url error set by fail_url wins over the stored URL until set_url clears it. fail_operations
  // does not touch url().
  if (url_error_) return fail(*url_error_);
  return url_;
}

Status FakeWebview::navigate(const std::string& url) {
  std::lock_guard lock(mutex_);
  // With an injected failure nothing is recorded and no state changes. The same holds for each
  // operation below.
  if (auto ok = check(); !ok) return ok;
  navigations_.push_back(url);
  url_ = url;
  return {};
}

Status FakeWebview::eval(const std::string& script) {
  std::lock_guard lock(mutex_);
  if (auto ok = check(); !ok) return ok;
  scripts_.push_back(script);
  return {};
}

Status FakeWebview::set_bounds(const shell::LogicalRect& bounds) {
  std::lock_guard lock(mutex_);
  if (auto ok = check(); !ok) return ok;
  bounds_ = bounds;
  return {};
}

Status FakeWebview::set_auto_resize(bool enabled) {
  std::lock_guard lock(mutex_);
  if (auto ok = check(); !ok) return ok;
  auto_resize_ = enabled;
  return {};
}

Status FakeWebview::show() {
  std::lock_guard lock(mutex_);
  if (auto ok = check(); !ok) return ok;
  visible_ = true;
  return {};
}

Status FakeWebview::hide() {
  std::lock_guard lock(mutex_);
  if (auto ok = check(); !ok) return ok;
  visible_ = false;
  return {};
}

// This replaces the URL without recording a navigation, and it clears any error from fail_url.
void FakeWebview::set_url(std::string url) {
  std::lock_guard lock(mutex_);
  url_ = std::move(url);
  url_error_.reset();
}

void FakeWebview::fail_url(std::string error) {
  std::lock_guard lock(mutex_);
  url_error_ = std::move(error);
}

void FakeWebview::fail_operations(std::string error) {
  std::lock_guard lock(mutex_);
  op_error_ = std::move(error);
}

std::vector<std::string> FakeWebview::scripts() const {
  std::lock_guard lock(mutex_);
  return scripts_;
}

std::vector<std::string> FakeWebview::navigations() const {
  std::lock_guard lock(mutex_);
  return navigations_;
}

std::optional<shell::LogicalRect> FakeWebview::bounds() const {
  std::lock_guard lock(mutex_);
  return bounds_;
}

bool FakeWebview::auto_resize() const {
  std::lock_guard lock(mutex_);
  return auto_resize_;
}

bool FakeWebview::visible() const {
  std::lock_guard lock(mutex_);
  return visible_;
}

// ---- FakeWindow ----

FakeWindow::FakeWindow(FakeApp& app, shell::WindowSpec spec)
    : app_(app), spec_(std::move(spec)), visible_(spec_.visible) {
  // The main webview takes the window's label, so a webview lookup by the window label finds it.
  spec_.webview.label = spec_.label;
  // inner_size_ starts from the spec and later changes only through set_inner_size.
  inner_size_ = {static_cast<std::uint32_t>(spec_.inner_size.width),
                 static_cast<std::uint32_t>(spec_.inner_size.height)};
  webviews_.push_back(std::make_shared<FakeWebview>(spec_.label, spec_.label, spec_.webview));
}

// Every window operation goes through here. With an injected error nothing is appended and
// visibility stays as it was. Otherwise the name is appended, and only "show" and "hide" change
// visible_.
Status FakeWindow::record(const char* operation) {
  std::lock_guard lock(mutex_);
  if (op_error_) return fail(*op_error_);
  operations_.push_back(operation);
  std::string op = operation;
  if (op == "show") visible_ = true;
  if (op == "hide") visible_ = false;
  return {};
}

Status FakeWindow::show() { return record("show"); }
Status FakeWindow::hide() { return record("hide"); }
Status FakeWindow::set_focus() { return record("focus"); }
Status FakeWindow::unminimize() { return record("unminimize"); }

// The close is recorded first, and the method stops if that fails. The event is sent after record
// has released mutex_, because send_event runs the handler and destroy_window, and both may touch
// this window.
Status FakeWindow::close() {
  if (auto ok = record("close"); !ok) return ok;
  shell::WindowEvent event{shell::WindowEventKind::CloseRequested};
  app_.send_event(spec_.label, event);
  return {};
}

Result<bool> FakeWindow::is_visible() const {
  std::lock_guard lock(mutex_);
  if (op_error_) return fail(*op_error_);
  return visible_;
}

Result<shell::PhysicalSize> FakeWindow::inner_size() const {
  std::lock_guard lock(mutex_);
  if (op_error_) return fail(*op_error_);
  return inner_size_;
}

Result<double> FakeWindow::scale_factor() const {
  std::lock_guard lock(mutex_);
  if (op_error_) return fail(*op_error_);
  return scale_factor_;
}

std::vector<std::shared_ptr<shell::Webview>> FakeWindow::webviews() const {
  std::lock_guard lock(mutex_);
  return {webviews_.begin(), webviews_.end()};
}

Result<std::shared_ptr<shell::Webview>> FakeWindow::add_child_webview(
    shell::ChildWebviewSpec spec) {
  std::lock_guard lock(mutex_);
  if (child_error_) return fail(*child_error_);
  auto label = spec.webview.label;
  auto webview = std::make_shared<FakeWebview>(label, spec_.label, spec.webview);
  // The child starts with the spec's bounds and auto-resize, set through its own setters on a
  // webview with no injected failure.
  webview->set_bounds(spec.bounds);
  webview->set_auto_resize(spec.auto_resize);
  webviews_.push_back(webview);
  return std::shared_ptr<shell::Webview>(webview);
}

std::shared_ptr<FakeWebview> FakeWindow::main_webview() const {
  std::lock_guard lock(mutex_);
  // The constructor always adds the main webview first and nothing here removes it, so front() is
  // that webview.
  return webviews_.front();
}

std::vector<std::string> FakeWindow::operations() const {
  std::lock_guard lock(mutex_);
  return operations_;
}

void FakeWindow::set_inner_size(shell::PhysicalSize size) {
  std::lock_guard lock(mutex_);
  inner_size_ = size;
}

void FakeWindow::set_scale_factor(double scale) {
  std::lock_guard lock(mutex_);
  scale_factor_ = scale;
}

void FakeWindow::fail_operations(std::string error) {
  std::lock_guard lock(mutex_);
  op_error_ = std::move(error);
}

void FakeWindow::fail_child_webviews(std::string error) {
  std::lock_guard lock(mutex_);
  child_error_ = std::move(error);
}

// ---- FakeApp ----

FakeApp::FakeApp(platform::TaskLimits limits) : tasks_(limits) {}

// tasks_ is declared first and so destroyed last. Waiting here keeps running tasks from outliving
// windows_ and states_.
FakeApp::~FakeApp() { tasks_.wait_idle(); }

Result<std::shared_ptr<shell::Window>> FakeApp::create_window(shell::WindowSpec spec) {
  std::lock_guard lock(mutex_);
  if (create_error_) return fail(*create_error_);
  auto window = std::make_shared<FakeWindow>(*this, std::move(spec));
  windows_.push_back(window);
  created_.push_back(window->label());
  return std::shared_ptr<shell::Window>(window);
}

std::shared_ptr<shell::Window> FakeApp::get_window(std::string_view label) const {
  return fake_window(label);
}

std::shared_ptr<shell::Webview> FakeApp::get_webview(std::string_view label) const {
  return fake_webview(label);
}

std::shared_ptr<FakeWindow> FakeApp::fake_window(std::string_view label) const {
  std::lock_guard lock(mutex_);
  for (const auto& window : windows_)
    if (window->label() == label) return window;
  return nullptr;
}

// windows_ is copied under the lock and searched unlocked, because webviews() takes each window's
// own mutex. Child webviews are found this way too.
std::shared_ptr<FakeWebview> FakeApp::fake_webview(std::string_view label) const {
  std::vector<std::shared_ptr<FakeWindow>> windows;
  {
    std::lock_guard lock(mutex_);
    windows = windows_;
  }
  for (const auto& window : windows)
    for (const auto& webview : window->webviews())
      if (webview->label() == label) return std::static_pointer_cast<FakeWebview>(webview);
  return nullptr;
}

void FakeApp::exit(int code) {
  std::lock_guard lock(mutex_);
  // Only the first exit code is kept; later calls leave it unchanged.
  if (!exit_code_) exit_code_ = code;
}

void FakeApp::restart() {
  std::lock_guard lock(mutex_);
  ++restarts_;
}

void FakeApp::warm_up_webview() {
  std::lock_guard lock(mutex_);
  ++warm_ups_;
}

int FakeApp::warm_ups() const {
  std::lock_guard lock(mutex_);
  return warm_ups_;
}

void FakeApp::set_window_event_handler(shell::WindowEventHandler handler) {
  std::lock_guard lock(mutex_);
  event_handler_ = std::move(handler);
}

void FakeApp::send_event(const std::string& label, shell::WindowEvent event) {
  auto window = fake_window(label);
  if (!window) return;
  // The handler is copied under the lock and called without it, so it can create, look up or close
  // windows without deadlocking on mutex_.
  shell::WindowEventHandler handler;
  {
    std::lock_guard lock(mutex_);
    handler = event_handler_;
  }
  if (handler) handler(*this, *window, event);
  // close_prevented is read only after the handler has run, so the handler decides whether the
  // window survives.
  if (event.kind == shell::WindowEventKind::CloseRequested && !event.close_prevented)
    destroy_window(label);
}

void FakeApp::destroy_window(const std::string& label) {
  std::shared_ptr<FakeWindow> window;
  shell::WindowEventHandler handler;
  {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(windows_.begin(), windows_.end(),
                           [&](const auto& w) { return w->label() == label; });
    // An unknown or already destroyed label returns early, so Destroyed is never delivered twice
    // for one window.
    if (it == windows_.end()) return;
    window = *it;
    windows_.erase(it);
    handler = event_handler_;
  }
  // The window leaves windows_ before Destroyed is delivered, so a lookup of its label inside the
  // handler returns null.
  shell::WindowEvent event{shell::WindowEventKind::Destroyed};
  if (handler) handler(*this, *window, event);
}

void FakeApp::fail_create_window(std::string error) {
  std::lock_guard lock(mutex_);
  create_error_ = std::move(error);
}

std::vector<std::string> FakeApp::created_windows() const {
  std::lock_guard lock(mutex_);
  return created_;
}

std::optional<int> FakeApp::exit_code() const {
  std::lock_guard lock(mutex_);
  return exit_code_;
}

int FakeApp::restarts() const {
  std::lock_guard lock(mutex_);
  return restarts_;
}

Result<Json> FakeApp::call(const shell::CommandHandler& handler, const std::string& name,
                           Json args, const std::string& webview_label) {
  auto promise = std::make_shared<std::promise<Result<Json>>>();
  auto answer = promise->get_future();
  shell::CommandCall call;
  call.name = name;
  call.args = std::move(args);
  call.webview = fake_webview(webview_label);
  // For an unknown label, call.webview stays null and call.window is left unset.
  if (call.webview) {
    auto window = fake_window(call.webview->window_label());
    // Only a window with exactly one webview is handed over. For example, after add_child_webview
    // the window holds two, and call.window carries the error instead.
    if (window && window->webviews().size() == 1)
      call.window = std::shared_ptr<shell::Window>(window);
    else
      call.window = fail("window `" + call.webview->window_label() + "` holds several webviews");
  }
  // The promise sits behind a shared pointer so every copy of the reply channel sets the same one.
  call.reply = shell::ReplyChannel([promise](Result<Json> result) { promise->set_value(result); });
  auto reply = call.reply;
  // A false return means no handler took the command. The retained copy rejects it, so
  // answer.get() does not block forever.
  if (!handler(*this, std::move(call))) reply.reject("command " + name + " not found");
  // This blocks until a reply arrives, which for task commands comes only when the task answers.
  return answer.get();
}

}  // namespace plenovar::testing
