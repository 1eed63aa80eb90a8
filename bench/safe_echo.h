// Shared by the engine benchmarks: the safe echo, the reference for the
// program's page calls. It does what any channel must that lets a page call
// the program safely: the handler lives in a private script world that only
// the top frame's bridge reaches, the page talks to that bridge through DOM
// events, and calls and answers travel as JSON texts. The bridge and the
// invoke entry are the program's own scripts; the answering is the
// benchmark's.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>
#include <webkit2/webkit2.h>

#include "shell/gtk/bridge_scripts.h"

namespace plenovar::bench {

// A string member of the bridge's message ("url", "request"), or "".
inline std::string string_member(JSCValue* message, const char* name) {
  JSCValue* member = jsc_value_object_get_property(message, name);
  std::string text;
  if (jsc_value_is_string(member)) {
    GBytes* bytes = jsc_value_to_string_as_bytes(member);
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    text.assign(data ? data : "", size);
    g_bytes_unref(bytes);
  }
  g_object_unref(member);
  return text;
}

// The request of a bridge message, read as JSON with its size bounded; not
// an object when the message is not one of the bridge's.
inline nlohmann::json read_request(JSCValue* message) {
  if (string_member(message, "url").empty()) return nullptr;
  std::string text = string_member(message, "request");
  if (text.size() > 1024 * 1024) return nullptr;
  return nlohmann::json::parse(text, nullptr, false);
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
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  std::string world(shell::gtk::kBridgeWorldName), handler(shell::gtk::kBridgeHandlerName);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, handler.c_str(), world.c_str());
  g_signal_connect(content, ("script-message-with-reply-received::" + handler).c_str(), on_call, nullptr);
  auto add = [content](std::string_view source, const char* in_world) {
    std::string text(source);
    WebKitUserScript* script =
        in_world ? webkit_user_script_new_for_world(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, in_world,
                                                    nullptr, nullptr)
                 : webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                          WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  };
  add(shell::gtk::kBridgeScript, world.c_str());
  add(shell::gtk::kInvokeScript, nullptr);
  return content;
}

}  // namespace plenovar::bench
