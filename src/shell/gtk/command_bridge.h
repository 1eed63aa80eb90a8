// Turns a page's call from a webview's bridge into a CommandCall: admission
// against the permission table, the command handler, and the answer carried
// back to the page on the UI thread.
#pragma once

#include <memory>
#include <string>

#include <webkit2/webkit2.h>

#include "shell/app_context.h"
#include "shell/gtk/gtk_webview.h"
#include "shell/gtk/ui_thread.h"
#include "shell/permissions.h"

namespace plenovar::shell::gtk {

// The shell's answer to a command name that the handler does not take.
std::string unknown_command_message(std::string_view command);

class CommandBridge {
 public:
  CommandBridge(App& app, UiThread& ui, CommandHandler handler,
                std::shared_ptr<const PermissionTable> permissions);
  ~CommandBridge();
  CommandBridge(const CommandBridge&) = delete;
  CommandBridge& operator=(const CommandBridge&) = delete;

  // UI thread. `window` is the caller's window, or the error when it cannot
  // be handed to a command.
  void handle(GtkWebviewHandle& caller, Result<std::shared_ptr<Window>> window,
              const std::string& request, WebKitScriptMessageReply* reply);

 private:
  App& app_;
  UiThread& ui_;
  CommandHandler handler_;
  std::shared_ptr<const PermissionTable> permissions_;
  JSCContext* values_;  // where answer strings are made before they are sent
};

}  // namespace plenovar::shell::gtk
