// The webview shell: the one seam between the system and the platform's
// windows, webviews and event loop.
//
// The system talks only to these interfaces. The GTK + WebKitGTK backend
// lives in shell/gtk; tests use the in-memory fake in tests/support.
//
// Thread contract: every operation of App, Window and Webview may be called
// from any thread. Off the UI thread the backend carries the call to the UI
// thread and returns its result; on the UI thread it runs inline. Callbacks
// that the system hands in (command handler, window-event handler, set-up
// step, navigation guards, page-load hooks) are called on the UI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/result.h"
#include "platform/tasks/task_runtime.h"
#include "shell/managed_state.h"

namespace plenovar::shell {

using Json = nlohmann::json;

// The custom scheme and host under which this backend serves the page store.
// A backend that serves it at another origin too (a Windows one at
// "http://plenovar.localhost") names that origin here: an app page is only
// ever an origin that the running backend itself serves, since any other
// program on the machine can serve the same name on a port of its own.
inline constexpr std::string_view kAppScheme = "plenovar";
inline constexpr std::string_view kAppHost = "localhost";
inline constexpr std::string_view kAppOrigin = "plenovar://localhost";

// The command channel as the content security policy's connect-src names it:
// the shell's inter-process scheme, and the http form of the origin at which
// it takes page calls. Calls travel as script messages on WebKitGTK, so these
// only keep a backend that uses requests (a Windows one) reachable.
inline constexpr std::string_view kCommandChannelScheme = "ipc:";
inline constexpr std::string_view kCommandChannelHttpOrigin = "http://ipc.localhost";

struct LogicalSize {
  double width = 0;
  double height = 0;
};

struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct LogicalRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

// Where a webview starts: a page of the page store by its address relative
// to the app-page origin ("index.html"), or an external address.
struct PageAddress {
  enum class Kind { AppPage, External };
  Kind kind = Kind::AppPage;
  std::string value;

  static PageAddress app_page(std::string path) { return {Kind::AppPage, std::move(path)}; }
  static PageAddress external(std::string url) { return {Kind::External, std::move(url)}; }
  // The URL the webview loads.
  std::string url() const;
};

enum class PageLoadEvent { Started, Finished };

class Webview;
class Window;
class App;

// Asked on the UI thread whether the webview's top-level frame may go to this
// address, before anything is requested from it: every navigation (the
// system's, a link, `location`, a form, a reload, a refresh, each redirect).
// False refuses it: nothing is requested, no load event fires and the webview
// stays on the page it shows. A guard must be a function of the address
// alone: the backend may also ask it about a frame's navigation, which it
// cannot yet tell from the top frame's (shell/gtk/navigation_guard.h), and
// then leaves the frame to load whatever the answer (unless the frame goes
// to the very address the top page shows, which counts as the top frame's).
using NavigationGuard = std::function<bool(const std::string& url)>;
// Called when a top-level page starts and finishes loading.
using PageLoadHook = std::function<void(Webview&, PageLoadEvent, const std::string& url)>;

struct WebviewSpec {
  std::string label;
  PageAddress address;
  // Run in the top frame only, before the page's own scripts, on every load.
  std::vector<std::string> init_scripts;
  NavigationGuard navigation_guard;  // empty: every navigation proceeds
  PageLoadHook on_page_load;         // empty: none
  bool devtools = false;
};

struct WindowSpec {
  std::string label;  // the window and its one webview share it
  std::string title;
  LogicalSize inner_size{800, 600};
  std::optional<LogicalSize> min_inner_size;
  bool visible = true;
  bool maximized = false;
  bool always_on_top = false;
  bool resizable = true;
  bool focused = true;
  WebviewSpec webview;  // its label is forced to the window's label
};

struct ChildWebviewSpec {
  WebviewSpec webview;
  LogicalRect bounds;  // position and size in the window, logical pixels
  bool auto_resize = false;
};

class Webview {
 public:
  virtual ~Webview() = default;

  virtual std::string label() const = 0;
  virtual std::string window_label() const = 0;
  // The address of the current top-level page.
  virtual Result<std::string> url() const = 0;
  virtual Status navigate(const std::string& url) = 0;
  // Evaluates a script in the top frame; the script's own value is dropped.
  virtual Status eval(const std::string& script) = 0;
  // Child webviews only: position and size in the window, logical pixels.
  virtual Status set_bounds(const LogicalRect& bounds) = 0;
  virtual Status set_auto_resize(bool enabled) = 0;
  virtual Status show() = 0;
  virtual Status hide() = 0;
};

class Window {
 public:
  virtual ~Window() = default;

  virtual std::string label() const = 0;
  virtual Status show() = 0;
  virtual Status hide() = 0;
  // Asks the window to close as if the user did; the close-requested event
  // may refuse it.
  virtual Status close() = 0;
  // Gives the window the keyboard focus, and nothing more: a hidden window
  // stays hidden, a minimized one minimized unless unminimize() was asked
  // for first.
  virtual Status set_focus() = 0;
  virtual Status unminimize() = 0;
  virtual Result<bool> is_visible() const = 0;
  virtual Result<PhysicalSize> inner_size() const = 0;
  virtual Result<double> scale_factor() const = 0;
  virtual std::vector<std::shared_ptr<Webview>> webviews() const = 0;
  virtual Result<std::shared_ptr<Webview>> add_child_webview(ChildWebviewSpec spec) = 0;
};

// Resized comes before the window's webviews are placed at the new size:
// bounds set in answer apply to that same frame. Destroyed comes once the
// window is gone (no lookup finds it).
enum class WindowEventKind { Resized, CloseRequested, Destroyed };

struct WindowEvent {
  WindowEventKind kind;
  PhysicalSize size{};  // Resized only
  // CloseRequested only: set to keep the window open.
  bool close_prevented = false;
  void prevent_close() { close_prevented = true; }
};

// Answers one page call: exactly once, from any thread. A value resolves the
// page's promise with that JSON; an error fails it with the message itself.
class ReplyChannel {
 public:
  using Sink = std::function<void(Result<Json>)>;
  ReplyChannel() = default;
  explicit ReplyChannel(Sink sink);

  void resolve(Json value) const;
  void reject(std::string message) const;
  void send(Result<Json> result) const;
  // Leaves the call unanswered for good: the process is about to end.
  void abandon() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// One page call, after the shell admitted it against the permission table.
struct CommandCall {
  std::string name;
  Json args = Json::object();
  // The calling webview. Its url() is the address of the document that made
  // the call, which the webview's own address may no longer be (a page that
  // is being left still runs and calls).
  std::shared_ptr<Webview> webview;
  // The calling webview's window (its webview list holds the caller as
  // above), or the shell's error when that window holds more than one
  // webview.
  Result<std::shared_ptr<Window>> window = nullptr;
  ReplyChannel reply;
};

// Returns false for a command name it does not take; the shell then refuses
// the call with its own error.
using CommandHandler = std::function<bool(App&, CommandCall)>;
using WindowEventHandler = std::function<void(App&, Window&, WindowEvent&)>;
using SetupStep = std::function<Status(App&)>;

class App {
 public:
  virtual ~App() = default;

  // The only way a window comes to be: pages open none (window.open and
  // target=_blank do nothing).
  virtual Result<std::shared_ptr<Window>> create_window(WindowSpec spec) = 0;
  virtual std::shared_ptr<Window> get_window(std::string_view label) const = 0;
  virtual std::shared_ptr<Webview> get_webview(std::string_view label) const = 0;

  // Ends the event loop and the process with the code; never refused.
  virtual void exit(int code) = 0;
  // Starts the program anew with the same arguments, then exits.
  virtual void restart() = 0;

  // Starts the engine's process for the webview created next, so that its
  // start overlaps whatever the caller waits for meanwhile; returns at once.
  // Nothing is shown and no label is taken. Without it, a webview starts its
  // process when it first loads.
  virtual void warm_up_webview() = 0;

  // Queues work on the UI thread and returns at once.
  virtual void run_on_ui_thread(std::function<void()> work) = 0;
  virtual bool on_ui_thread() const = 0;

  virtual platform::TaskRuntime& tasks() = 0;
  virtual ManagedState& managed() = 0;

  // The state registered for T; a missing one is a broken invariant.
  template <class T>
  T& state() {
    return managed().get<T>();
  }
};

}  // namespace plenovar::shell
