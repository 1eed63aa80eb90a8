// One WebKitWebView: a window's main view or a child view laid over it.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/tasks/serial_tasks.h"
#include "shell/gtk/caller_addresses.h"
#include "shell/gtk/shell_host.h"
#include "shell/gtk/while_open.h"
#include "shell/shell.h"

namespace plenovar::shell::gtk {

// UI thread: lets go of a view started ahead (App::warm_up_webview); its
// web process stays while a view that it was lent to runs there. Null is
// nothing.
void release_warm_view(WebKitWebView* view);

class GtkWebviewHandle : public Webview, public std::enable_shared_from_this<GtkWebviewHandle> {
 public:
  // UI thread. The view goes into `area` (its window's overlay) and fills
  // it until bounds are set. Its engine (the web view and its web process)
  // starts now, or with `start_now` false when start() is called or an
  // operation first needs it: a window created hidden costs no web process
  // until it is shown.
  static std::shared_ptr<GtkWebviewHandle> create(ShellHost& host, WebviewSpec spec,
                                                  std::string window_label, GtkWidget* area,
                                                  std::optional<LogicalRect> bounds,
                                                  bool auto_resize, bool start_now);
  ~GtkWebviewHandle() override;

  std::string label() const override { return spec_.label; }
  std::string window_label() const override { return window_label_; }
  Result<std::string> url() const override;
  Status navigate(const std::string& url) override;
  Status eval(const std::string& script) override;
  Status set_bounds(const LogicalRect& bounds) override;
  Status set_auto_resize(bool enabled) override;
  Status show() override;
  Status hide() override;

  // UI thread. The widget is null until the engine has started.
  GtkWidget* widget() const { return GTK_WIDGET(view_); }
  bool alive() const { return engine_ != Engine::Closed; }
  // Starts the engine if it waits: the view joins its window and loads its
  // first page.
  void start();
  // Its window is gone: a view that never started is closed with it.
  void window_gone();
  // Where the view goes in a window area of this size, logical pixels.
  GdkRectangle placement(int area_width, int area_height);
  // The current top-level address, or "" when there is none yet.
  std::string current_url() const;
  // The committed and the calling documents' addresses, read once each.
  CallerAddresses& caller_addresses() { return addresses_; }
  // Where this view's large page calls are read, one after another.
  platform::SerialTasks& call_queue() { return call_queue_; }
  // Calls handed to call_queue() and not yet back on the UI thread (UI
  // thread only): while there are any, a later call must wait its turn.
  std::size_t& calls_being_read() { return calls_being_read_; }
  // Fails, naming the view, once its widget is gone.
  Status alive_or_fail() const;

 private:
  enum class Engine { Waiting, Running, Closed };

  GtkWebviewHandle(ShellHost& host, WebviewSpec spec, std::string window_label, GtkWidget* area,
                   std::optional<LogicalRect> bounds, bool auto_resize);
  void build();
  // Runs a GTK operation on the UI thread while the view exists, its engine
  // started first.
  template <class Operation>
  auto while_open(Operation operation) {
    return call_while_open(host_.ui(), *this, [this, operation = std::move(operation)]() mutable {
      start();
      return operation();
    });
  }
  LogicalSize area_size() const;
  LogicalRect effective_bounds(LogicalSize area) const;
  void relayout();

  static void on_destroy(GtkWidget* widget, GtkWebviewHandle* self);
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, GtkWebviewHandle* self);
  static gboolean on_web_process_message(WebKitWebView* view, WebKitUserMessage* message,
                                         GtkWebviewHandle* self);
  static void on_web_process_ended(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                   GtkWebviewHandle* self);
  static GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action,
                              GtkWebviewHandle* self);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, GtkWebviewHandle* self);
  static gboolean on_page_call(WebKitUserContentManager* manager, JSCValue* message,
                               WebKitScriptMessageReply* reply, GtkWebviewHandle* self);

  ShellHost& host_;
  WebviewSpec spec_;
  std::string window_label_;
  GtkWidget* area_;
  Engine engine_ = Engine::Waiting;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  // Nothing: fill the window. With auto-resize the rect scales with the
  // window from the size it had when the rect was set.
  std::optional<LogicalRect> bounds_;
  LogicalSize bounds_area_{};
  bool auto_resize_ = false;
  // The view's web process runs the navigation guard's other half
  // (shell/gtk/navigation_guard.h).
  bool guard_extension_running_ = false;
  CallerAddresses addresses_;
  platform::SerialTasks call_queue_;
  std::size_t calls_being_read_ = 0;
};

}  // namespace plenovar::shell::gtk
