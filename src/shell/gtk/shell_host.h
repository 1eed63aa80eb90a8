// What windows and webviews need from the application that owns them.
#pragma once

#include <memory>
#include <string_view>

#include <webkit2/webkit2.h>

#include "platform/tasks/task_runtime.h"
#include "shell/app_context.h"
#include "shell/gtk/ui_thread.h"
#include "shell/shell.h"

namespace plenovar::shell::gtk {

class GtkWebviewHandle;
class GtkWindowHandle;

class ShellHost {
 public:
  virtual ~ShellHost() = default;
  virtual UiThread& ui() = 0;
  virtual WebKitWebContext* web_context() = 0;
  virtual platform::TaskRuntime& tasks() = 0;
  virtual const Icon& default_icon() const = 0;
  // UI thread. Whether a window or webview already carries the label.
  virtual bool label_in_use(std::string_view label) const = 0;
  virtual void window_event(GtkWindowHandle& window, WindowEvent& event) = 0;
  // UI thread, before the Destroyed event: the window is gone.
  virtual void window_destroyed(GtkWindowHandle& window) = 0;
  // UI thread: a message arrived from the webview's bridge.
  virtual void page_call(GtkWebviewHandle& webview, JSCValue* message,
                         WebKitScriptMessageReply* reply) = 0;
};

}  // namespace plenovar::shell::gtk
