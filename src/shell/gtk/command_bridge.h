// Turns a page's call from a webview's bridge into a CommandCall: the
// request read off the UI thread, the caller's identity, admission against
// the permission table, the command handler, and the answer carried back to
// the page on the UI thread. Every message that reaches the bridge is
// answered.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <webkit2/webkit2.h>

#include "shell/app_context.h"
#include "shell/gtk/gtk_webview.h"
#include "shell/gtk/ui_thread.h"
#include "shell/page_call.h"
#include "shell/permissions.h"

namespace plenovar::shell::gtk {

// The shell's answer to a command name that the handler does not take.
std::string unknown_command_message(std::string_view command);

class PendingReply;

class CommandBridge {
 public:
  // The caller's window, or the error when it cannot be handed to a command.
  using WindowOf = std::function<Result<std::shared_ptr<Window>>(const GtkWebviewHandle&)>;

  CommandBridge(App& app, UiThread& ui, CommandHandler handler,
                std::shared_ptr<const PermissionTable> permissions, WindowOf window_of);
  CommandBridge(const CommandBridge&) = delete;
  CommandBridge& operator=(const CommandBridge&) = delete;

  // UI thread: a message from the caller's bridge, with the engine's reply.
  void receive(GtkWebviewHandle& caller, JSCValue* message, WebKitScriptMessageReply* reply);

 private:
  // UI thread, in the order the caller's messages arrived.
  void dispatch(GtkWebviewHandle& caller, const std::string& document_url,
                std::expected<PageCall, PageCallError> parsed,
                const std::shared_ptr<PendingReply>& pending);

  App& app_;
  UiThread& ui_;
  CommandHandler handler_;
  std::shared_ptr<const PermissionTable> permissions_;
  WindowOf window_of_;
};

}  // namespace plenovar::shell::gtk
