#include "shell/gtk/command_bridge.h"

#include <exception>
#include <optional>
#include <utility>

#include "shell/caller_view.h"
#include "shell/gtk/bridge_channel.h"
#include "shell/gtk/bridge_scripts.h"

namespace plenovar::shell::gtk {

// One page call's answer slot. The engine's reply object belongs to the UI
// thread, so it is answered and released there whichever thread answers.
// The answer is made in the received message's own script context: the
// engine takes reply values only from there.
class PendingReply {
 public:
  PendingReply(UiThread& ui, JSCContext* context, WebKitScriptMessageReply* reply)
      : ui_(ui), context_(JSC_CONTEXT(g_object_ref(context))),
        reply_(webkit_script_message_reply_ref(reply)) {}
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  ~PendingReply() {
    // Only reached without an answer when a channel was dropped unanswered:
    // the engine then answers empty, which the bridge turns into a refusal.
    finish(std::nullopt);
  }

  void send(const Json& id, const Result<Json>& result) { finish(page_call_answer(id, result)); }

 private:
  // Returns the answer text (if any) to the page and lets the engine's reply
  // go, once.
  void finish(std::optional<std::string> text) {
    if (!reply_) return;
    ui_.run_or_post([reply = std::exchange(reply_, nullptr),
                     context = std::exchange(context_, nullptr), text = std::move(text)] {
      if (text) {
        JSCValue* value = jsc_value_new_string(context, text->c_str());
        webkit_script_message_reply_return_value(reply, value);
        g_object_unref(value);
      }
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
  }

  UiThread& ui_;
  JSCContext* context_;
  WebKitScriptMessageReply* reply_;
};

namespace {

ReplyChannel reply_channel(std::shared_ptr<PendingReply> pending, Json id) {
  return ReplyChannel([pending = std::move(pending), id = std::move(id)](Result<Json> result) {
    pending->send(id, result);
  });
}

// The largest call read on the UI thread itself.
constexpr std::size_t kReadOnTheUiThreadBytes = 64 * 1024;

}  // namespace

std::string unknown_command_message(std::string_view command) {
  return "command " + std::string(command) + " not found";
}

CommandBridge::CommandBridge(App& app, UiThread& ui, CommandHandler handler,
                             std::shared_ptr<const PermissionTable> permissions,
                             WindowOf window_of)
    : app_(app), ui_(ui), handler_(std::move(handler)), permissions_(std::move(permissions)),
      window_of_(std::move(window_of)) {}

void CommandBridge::receive(GtkWebviewHandle& caller, JSCValue* message,
                            WebKitScriptMessageReply* reply) {
  auto pending = std::make_shared<PendingReply>(ui_, jsc_value_get_context(message), reply);
  auto sent = read_bridge_message(message);
  if (!sent) {
    pending->send(nullptr, fail("a page call cannot be read: it did not come from the bridge"));
    return;
  }
  // A call of ordinary size is read here at once (well under a
  // millisecond). A larger one may take a while (up to the size limit): a
  // worker reads it, and it comes back to the UI thread in the order the
  // caller sent it; the view's later calls wait behind it.
  if (sent->request.size() <= kReadOnTheUiThreadBytes && caller.calls_being_read() == 0) {
    dispatch(caller, sent->document_url, parse_page_call(sent->request), pending);
    return;
  }
  ++caller.calls_being_read();
  auto held = std::make_shared<BridgeMessage>(std::move(*sent));
  try {
    caller.call_queue().post([this, webview = caller.shared_from_this(), pending, held] {
      auto parsed = parse_page_call(held->request);
      ui_.post([this, webview, pending, url = std::move(held->document_url),
                parsed = std::move(parsed)]() mutable {
        --webview->calls_being_read();
        dispatch(*webview, url, std::move(parsed), pending);
      });
    });
  } catch (...) {
    --caller.calls_being_read();
    // Refused here, where the call is still at hand; the failure itself is
    // reported where the engine called in.
    auto parsed = parse_page_call(held->request);
    pending->send(parsed ? parsed->id : parsed.error().id, fail(std::string(kCallNotTaken)));
    throw;
  }
}

void CommandBridge::dispatch(GtkWebviewHandle& caller, const std::string& document_url,
                             std::expected<PageCall, PageCallError> parsed,
                             const std::shared_ptr<PendingReply>& pending) {
  if (!parsed) {
    pending->send(parsed.error().id, fail(parsed.error().message));
    return;
  }
  auto& request = *parsed;
  // The caller is the document that sent the call, and only while the
  // webview still shows a page of that document's origin: a document that
  // is being left (or already was) calls as nobody.
  std::string webview_label = caller.label();
  std::string window_label = caller.window_label();
  auto& addresses = caller.caller_addresses();
  const auto& document = addresses.document(document_url);
  const auto& committed = addresses.committed_reading();
  CallerPage page{request.command, webview_label, window_label, document_url,
                  document ? &*document : nullptr};
  if (!caller.alive() || !document || !committed || !same_origin(*document, *committed) ||
      !permissions_ || !admits(*permissions_, page)) {
    pending->send(request.id, fail(refusal_message(request.command)));
    return;
  }

  auto webview = std::make_shared<CallerWebview>(caller.shared_from_this(), document_url);
  auto window = window_of_(caller);
  if (window) window = std::shared_ptr<Window>(std::make_shared<CallerWindow>(*window, webview));
  CommandCall call{request.command, std::move(request.args), webview, std::move(window),
                   reply_channel(pending, request.id)};
  bool handled = false;
  try {
    handled = handler_ && handler_(app_, std::move(call));
  } catch (const std::exception& error) {
    pending->send(request.id,
                  fail("command " + request.command + " failed: " + error.what()));
    return;
  } catch (...) {
    pending->send(request.id, fail("command " + request.command + " failed"));
    return;
  }
  if (!handled) pending->send(request.id, fail(unknown_command_message(request.command)));
}

}  // namespace plenovar::shell::gtk
