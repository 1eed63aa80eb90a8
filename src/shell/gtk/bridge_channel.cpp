/*
 * Builds the content manager that carries page calls, and reads the bridge's messages.
 * new_bridge_content_manager registers the reply-capable handler in the private world, injects the
 * bridge script into that world and injects the invoke entry into the page's world.
 * bridge_call_signal names the detailed signal the owner must connect. read_bridge_message turns
 * an arriving script object into its two strings.
 */
#include "shell/gtk/bridge_channel.h"

#include "shell/gtk/bridge_scripts.h"

namespace plenovar::shell::gtk {

namespace {

// Gives nothing when the member is absent or not a string. It reads through bytes so that an
// embedded NUL is kept, and it drops its reference to the property value on every path.
std::optional<std::string> string_member(JSCValue* message, const char* name) {
  JSCValue* member = jsc_value_object_get_property(message, name);
  std::optional<std::string> text;
  if (member && jsc_value_is_string(member)) {
    GBytes* bytes = jsc_value_to_string_as_bytes(member);
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    text.emplace(data ? std::string(data, size) : std::string());
    g_bytes_unref(bytes);
  }
  if (member) g_object_unref(member);
  return text;
}

}  // namespace

void add_top_frame_script(WebKitUserContentManager* content, std::string_view source,
                          const char* world) {
  // Copied because a string_view need not end in NUL, and the engine takes a C string.
  std::string text(source);
  WebKitUserScript* script =
      world ? webkit_user_script_new_for_world(
                  text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, nullptr, nullptr)
            : webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr,
                                     nullptr);
  webkit_user_content_manager_add_script(content, script);
  // The content manager keeps its own reference to the script, so this one is released.
  webkit_user_script_unref(script);
}

WebKitUserContentManager* new_bridge_content_manager() {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  std::string world(kBridgeWorldName);
  std::string handler(kBridgeHandlerName);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, handler.c_str(),
                                                                         world.c_str());
  add_top_frame_script(content, kBridgeScript, world.c_str());
  add_top_frame_script(content, kInvokeScript, nullptr);
  return content;
}

std::string bridge_call_signal() {
  // The handler name is the signal's detail, so the connected handler fires only for this
  // handler's messages, for example "script-message-with-reply-received::plenovarInvoke".
  return "script-message-with-reply-received::" + std::string(kBridgeHandlerName);
}

std::optional<BridgeMessage> read_bridge_message(JSCValue* message) {
  if (!jsc_value_is_object(message)) return std::nullopt;
  auto url = string_member(message, "url");
  auto request = string_member(message, "request");
  // Both members must be strings; any other object is treated as not from the bridge.
  if (!url || !request) return std::nullopt;
  return BridgeMessage{std::move(*url), std::move(*request)};
}

}  // namespace plenovar::shell::gtk
