#include "shell/gtk/command_bridge.h"

#include <exception>
#include <optional>
#include <utility>

namespace plenovar::shell::gtk {

namespace {

// One page call's answer slot. The engine's reply object belongs to the UI
// thread, so it is answered and released there whichever thread answers.
class PendingReply {
 public:
  PendingReply(UiThread& ui, JSCContext* values, WebKitScriptMessageReply* reply, Json id)
      : ui_(ui), values_(JSC_CONTEXT(g_object_ref(values))),
        reply_(webkit_script_message_reply_ref(reply)), id_(std::move(id)) {}
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  ~PendingReply() {
    // Only reached without an answer when a channel was dropped unanswered;
    // the page's promise then stays pending, as the engine gives no way to
    // reach it without a reply.
    finish(std::nullopt);
  }

  void send(const Result<Json>& result) {
    if (!reply_) return;
    Json answer = {{"id", id_}, {"ok", result.has_value()}};
    if (result)
      answer["value"] = *result;
    else
      answer["error"] = result.error();
    finish(answer.dump(-1, ' ', false, Json::error_handler_t::replace));
  }

 private:
  // Returns the answer text (if any) to the page and lets the engine's reply
  // go, once.
  void finish(std::optional<std::string> text) {
    if (!reply_) return;
    ui_.run_or_post([reply = std::exchange(reply_, nullptr),
                     values = std::exchange(values_, nullptr), text = std::move(text)] {
      if (text) {
        JSCValue* value = jsc_value_new_string(values, text->c_str());
        webkit_script_message_reply_return_value(reply, value);
        g_object_unref(value);
      }
      webkit_script_message_reply_unref(reply);
      g_object_unref(values);
    });
  }

  UiThread& ui_;
  JSCContext* values_;
  WebKitScriptMessageReply* reply_;
  Json id_;
};

ReplyChannel reply_channel(std::shared_ptr<PendingReply> pending) {
  return ReplyChannel([pending = std::move(pending)](Result<Json> result) {
    pending->send(result);
  });
}

}  // namespace

std::string unknown_command_message(std::string_view command) {
  return "command " + std::string(command) + " not found";
}

CommandBridge::CommandBridge(App& app, UiThread& ui, CommandHandler handler,
                             std::shared_ptr<const PermissionTable> permissions)
    : app_(app), ui_(ui), handler_(std::move(handler)), permissions_(std::move(permissions)),
      values_(jsc_context_new()) {}

CommandBridge::~CommandBridge() { g_object_unref(values_); }

void CommandBridge::handle(GtkWebviewHandle& caller, Result<std::shared_ptr<Window>> window,
                           const std::string& request, WebKitScriptMessageReply* reply) {
  auto parsed = Json::parse(request, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object() || !parsed.contains("id") ||
      !parsed["command"].is_string())
    return;  // not from our bridge: no answer slot to fill
  auto pending = std::make_shared<PendingReply>(ui_, values_, reply, parsed["id"]);
  std::string command = parsed["command"].get<std::string>();
  Json args = parsed.value("args", Json::object());
  if (args.is_null()) args = Json::object();
  if (!args.is_object()) {
    pending->send(fail("command " + command + " expects an object of arguments"));
    return;
  }

  std::string url = caller.current_url();
  std::string window_label = caller.window_label();
  CallerPage page{command, caller.label(), window_label, url};
  if (!permissions_ || !admits(*permissions_, page)) {
    pending->send(fail(refusal_message(command)));
    return;
  }

  CommandCall call{command, std::move(args), caller.shared_from_this(), std::move(window),
                   reply_channel(pending)};
  bool handled = false;
  try {
    handled = handler_ && handler_(app_, std::move(call));
  } catch (const std::exception& error) {
    pending->send(fail(std::string("command ") + command + " failed: " + error.what()));
    return;
  }
  if (!handled) pending->send(fail(unknown_command_message(command)));
}

}  // namespace plenovar::shell::gtk
