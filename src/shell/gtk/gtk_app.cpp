/*
 * Runs the shell on GTK. One GtkApp owns the WebKit web context, the command bridge, the UI-thread
 * helper, the task runtime and the open windows keyed by label. Calls from any thread are run on
 * the UI thread through ui_, and each caller supplies the result to return when the work cannot
 * run. run() schedules start() as the loop's first idle work, which creates the configured windows
 * and then runs the set-up step. When gtk_main returns, every window is destroyed, ui_ is stopped
 * and, if a restart was asked for, the process executes itself again; closing the last window ends
 * the loop with code 0.
 */
#include "shell/gtk/gtk_app.h"

#include <unistd.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>

#include <gtk/gtk.h>

#include "platform/fs/system_paths.h"
#include "shell/gtk/callback_edge.h"
#include "shell/gtk/command_bridge.h"
#include "shell/gtk/gtk_window.h"
#include "shell/gtk/shell_host.h"
#include "shell/gtk/ui_thread.h"
#include "shell/gtk/app_page_scheme.h"
#include "shell/gtk/web_process_extension.h"
#include "shell/gtk/while_open.h"

namespace plenovar::shell::gtk {

namespace {

// This process's own arguments, for a restart.
std::vector<std::string> own_arguments() {
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<std::string> out;
  // The file holds each argument followed by a NUL, so "a\0-b\0" splits into "a" and "-b"; a last
  // argument without a trailing NUL is still kept whole.
  std::size_t start = 0;
  while (start < all.size()) {
    auto end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    out.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// WebKit keeps the pages' storage and its cache in folders of the user's
// data and cache homes named after the application's identifier, like every
// folder the shell derives; left to itself it would name them after the
// executable.
WebKitWebContext* web_context_for(const std::string& identifier) {
  // With an empty identifier the folders would be the data and cache homes themselves, so the
  // default context is used instead.
  if (identifier.empty()) return webkit_web_context_new();
  auto data = std::filesystem::path(g_get_user_data_dir()) / identifier;
  auto cache = std::filesystem::path(g_get_user_cache_dir()) / identifier;
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  // Drops the reference that came from _new, leaving the context as the holder of the manager.
  g_object_unref(manager);
  return context;
}

class GtkApp final : public Application, public ShellHost {
 public:
  // Members are built in declaration order, so web_context_ reads context_ after it has been moved
  // in, and bridge_ receives an already built ui_; the lambda only reads windows_ later, when a
  // call arrives.
  GtkApp(AppBuilder builder, AppContext context)
      : builder_(std::move(builder)), context_(std::move(context)),
        web_context_(web_context_for(context_.identifier)),
        bridge_(*this, ui_, builder_.command_handler, context_.permissions,
                [this](const GtkWebviewHandle& webview) { return calling_window(webview); }) {
    register_app_pages(web_context_, {context_.pages, context_.content_security_policy});
    // Where it cannot be written, a guarded view refuses what its guard
    // refuses for every frame, the page's own included.
    if (auto folder = install_web_process_extension())
      webkit_web_context_set_web_extensions_directory(web_context_, folder->c_str());
  }

  ~GtkApp() override {
    // Windows go first, while ui_ and tasks_ still exist; the web context is released last, after
    // every view built on it has been destroyed with its window.
    close_all_windows();
    ui_.stop();
    tasks_.wait_idle();
    ui_.finish();
    g_object_unref(web_context_);
  }

  // App
  Result<std::shared_ptr<Window>> create_window(WindowSpec spec) override {
    // The second argument, a kApplicationEnded failure, is the result when ui_ does not run the
    // work.
    return ui_.call(
        [this, spec = std::move(spec)]() mutable -> Result<std::shared_ptr<Window>> {
          if (spec.label.empty()) return fail("a window needs a label");
          // label_in_use checks windows and webviews together, so a window cannot take a label
          // already used by any live webview.
          if (label_in_use(spec.label))
            return fail("a window with label `" + spec.label + "` already exists");
          auto window = GtkWindowHandle::create(*this, std::move(spec));
          // Keyed by the window's own label, the key window_destroyed uses to remove it.
          windows_[window->label()] = window;
          return std::shared_ptr<Window>(window);
        },
        Result<std::shared_ptr<Window>>(fail(kApplicationEnded)));
  }

  std::shared_ptr<Window> get_window(std::string_view label) const override {
    return ui_.call(
        [this, label = std::string(label)]() -> std::shared_ptr<Window> {
          auto found = windows_.find(label);
          return found == windows_.end() ? nullptr : found->second;
        },
        std::shared_ptr<Window>{});
  }

  std::shared_ptr<Webview> get_webview(std::string_view label) const override {
    return ui_.call([this, label = std::string(label)] { return find_webview(label); },
                    std::shared_ptr<Webview>{});
  }

  void exit(int code) override {
    ui_.run_or_post([this, code] {
      // Only the first code is kept: exit(0) followed by exit(1) still ends with 0.
      if (!exit_code_) exit_code_ = code;
      // Outside the loop there is nothing to quit; the code is still kept for run() to return.
      if (loop_running_) gtk_main_quit();
    });
  }

  void restart() override {
    ui_.run_or_post([this] {
      // Read by run() after gtk_main returns; exit(0) keeps any code that was set before.
      restart_requested_ = true;
      exit(0);
    });
  }

  void run_on_ui_thread(std::function<void()> work) override { ui_.post(std::move(work)); }
  bool on_ui_thread() const override { return ui_.is_current(); }
  platform::TaskRuntime& tasks() override { return tasks_; }
  ManagedState& managed() override { return builder_.states; }

  // Application
  int run() override {
    // start() runs from inside the loop, so window creation and set-up see a running main loop.
    g_idle_add_full(G_PRIORITY_DEFAULT, at_edge<&GtkApp::start_source, G_SOURCE_REMOVE>, this,
                    nullptr);
    loop_running_ = true;
    gtk_main();
    loop_running_ = false;
    // closing_all_ is set here, so destroying the windows neither calls exit again nor forwards
    // window events.
    close_all_windows();
    ui_.stop();
    // start_anew does not return; the exit code is ignored on a restart.
    if (restart_requested_) start_anew();
    return exit_code_.value_or(0);
  }

  // ShellHost
  UiThread& ui() override { return ui_; }
  WebKitWebContext* web_context() override { return web_context_; }
  const Icon& default_icon() const override { return context_.default_icon; }

  bool label_in_use(std::string_view label) const override {
    return windows_.contains(std::string(label)) || find_webview(label) != nullptr;
  }

  void window_event(GtkWindowHandle& window, WindowEvent& event) override {
    // While close_all_windows runs, window events are not forwarded to the handler.
    if (closing_all_ || !builder_.window_event_handler) return;
    builder_.window_event_handler(*this, window, event);
  }

  void window_destroyed(GtkWindowHandle& window) override {
    auto found = windows_.find(window.label());
    // Only the entry that points at this very window object is removed, not merely one with the
    // same label.
    if (found != windows_.end() && found->second.get() == &window) windows_.erase(found);
    // The last window closing outside close_all_windows ends the app with code 0.
    if (windows_.empty() && !closing_all_) exit(0);
  }

  void page_call(GtkWebviewHandle& webview, JSCValue* message,
                 WebKitScriptMessageReply* reply) override {
    bridge_.receive(webview, message, reply);
  }

 private:
  static int start_source(void* self) {
    static_cast<GtkApp*>(self)->start();
    return G_SOURCE_REMOVE;
  }

  // The loop is ready: the configured windows, then the set-up step.
  void start() {
    Status status;
    // An exception must not cross GLib's C frames, where it would abort the
    // process: a broken invariant in set-up is a start-up failure like any
    // other.
    try {
      status = create_windows_and_set_up();
    } catch (const std::exception& e) {
      status = fail(e.what());
    } catch (...) {
      status = fail("the set-up step failed");
    }
    // A failed start is printed to stderr and ends the loop with code 101; because only the first
    // code is kept, a later exit() cannot replace it.
    if (!status) {
      std::fprintf(stderr, "set-up failed: %s\n", status.error().c_str());
      exit_code_ = 101;
      gtk_main_quit();
    }
  }

  Status create_windows_and_set_up() {
    // Stops at the first window that cannot be created, and the set-up step then does not run;
    // windows already created stay open until the loop ends.
    for (auto& spec : context_.windows)
      if (auto created = create_window(spec); !created) return fail(created.error());
    return builder_.setup ? builder_.setup(*this) : Status{};
  }

  std::shared_ptr<GtkWebviewHandle> find_webview(std::string_view label) const {
    // Views that have closed but are still listed by their window are skipped.
    for (const auto& [_, window] : windows_)
      for (const auto& webview : window->webview_handles())
        if (webview->alive() && webview->label() == label) return webview;
    return nullptr;
  }

  Result<std::shared_ptr<Window>> calling_window(const GtkWebviewHandle& webview) const {
    auto found = windows_.find(webview.window_label());
    if (found == windows_.end())
      return fail("window `" + webview.window_label() + "` is closed");
    // A window is handed to a command only when it holds exactly one live webview; with a child
    // view laid over the main one, the call fails.
    std::size_t views = 0;
    for (const auto& each : found->second->webview_handles()) views += each->alive() ? 1 : 0;
    if (views != 1) return fail("window `" + webview.window_label() + "` holds several webviews");
    return std::shared_ptr<Window>(found->second);
  }

  void close_all_windows() {
    closing_all_ = true;
    // Iterates over a copy, because destroy can reach window_destroyed, which erases entries from
    // windows_.
    auto windows = windows_;
    for (auto& [_, window] : windows) window->destroy();
    windows_.clear();
  }

  [[noreturn]] void start_anew() {
    auto arguments = own_arguments();
    std::vector<char*> argv;
    // The argv pointers point into arguments, which stays alive until execv replaces the process.
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    // By its path, not /proc/self/exe: after an update has renamed a new
    // executable over ours, that link still leads to the old file.
    if (auto program = platform::executable_path()) execv(program->c_str(), argv.data());
    // Reached only when the executable path is unknown or the first execv failed.
    execv("/proc/self/exe", argv.data());
    std::fprintf(stderr, "restart failed\n");
    // _Exit skips destructors and atexit handlers, so the half torn-down app is not touched again.
    std::_Exit(101);
  }

  AppBuilder builder_;
  AppContext context_;
  // mutable so that the const lookups can still route their work through it.
  mutable UiThread ui_;
  platform::TaskRuntime tasks_;
  WebKitWebContext* web_context_;
  CommandBridge bridge_;
  std::map<std::string, std::shared_ptr<GtkWindowHandle>, std::less<>> windows_;
  // Empty until the first exit(); run() then returns 0.
  std::optional<int> exit_code_;
  bool loop_running_ = false;
  bool closing_all_ = false;
  bool restart_requested_ = false;
};

}  // namespace

Result<std::unique_ptr<Application>> build_application(AppBuilder builder, AppContext context) {
  // GTK is initialised before GtkApp builds its web context and windows.
  if (!gtk_init_check(nullptr, nullptr)) return fail("cannot open display");
  return std::unique_ptr<Application>(new GtkApp(std::move(builder), std::move(context)));
}

}  // namespace plenovar::shell::gtk
