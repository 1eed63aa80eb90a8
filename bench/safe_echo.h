// Shared by the engine benchmarks: the safe echo, the reference for the
// program's page calls. It does what any channel must that lets a page call
// the program safely: the handler lives in a private script world that only
// the top frame's bridge reaches, the page talks to that bridge through DOM
// events, and calls and answers travel as JSON texts. The bridge and the
// invoke entry are the program's own scripts; the answering is the
// benchmark's.
#pragma once

#include <string>

#include <nlohmann/json.hpp>
#include <webkit2/webkit2.h>

#include "shell/gtk/bridge_channel.h"
#include "shell/page_call.h"

namespace plenovar::bench {

// The request of a bridge message, read as JSON with its size bounded; not
// an object when the message is not one of the bridge's.
inline nlohmann::json read_request(JSCValue* message) {
  auto sent = shell::gtk::read_bridge_message(message);
  if (!sent || sent->document_url.empty() || sent->request.size() > shell::kMaxPageCallBytes)
    return nullptr;
  return nlohmann::json::parse(sent->request, nullptr, false);
}

// Answers a call with a value, as a JSON text in the message's own context.
inline void answer(JSCContext* context, WebKitScriptMessageReply* reply, const nlohmann::json& id,
                   const nlohmann::json& value) {
  std::string text = nlohmann::json{{"id", id}, {"ok", true}, {"value", value}}.dump();
  JSCValue* out = jsc_value_new_string(context, text.c_str());
  webkit_script_message_reply_return_value(reply, out);
  g_object_unref(out);
}

// A content manager with the bridge in its private world and the invoke
// entry in the page's, whose calls reach `on_call` (a handler of
// "script-message-with-reply-received").
inline WebKitUserContentManager* safe_channel(GCallback on_call) {
  WebKitUserContentManager* content = shell::gtk::new_bridge_content_manager();
  g_signal_connect(content, shell::gtk::bridge_call_signal().c_str(), on_call, nullptr);
  return content;
}

}  // namespace plenovar::bench
