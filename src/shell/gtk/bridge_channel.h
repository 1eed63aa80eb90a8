// The native end of the page call path: a view's content manager with the
// bridge in place, and the bridge's message as it arrives.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <webkit2/webkit2.h>

namespace plenovar::shell::gtk {

// Adds a script to the top frame only, at document start; in `world`, or in
// the page's own world when it is null.
void add_top_frame_script(WebKitUserContentManager* content, std::string_view source,
                          const char* world);

// A new content manager (the caller owns it) with the bridge's handler
// registered in the private world, the bridge script there and the invoke
// entry in the page's world. The caller connects bridge_call_signal().
WebKitUserContentManager* new_bridge_content_manager();

// The content manager's signal that carries each of the bridge's messages,
// with the engine's reply.
std::string bridge_call_signal();

// What the bridge sends: the caller's document address and its request.
struct BridgeMessage {
  std::string document_url;
  std::string request;
};

// The message's two texts, with every byte (a NUL in them included), or
// nothing when it is not one of the bridge's.
std::optional<BridgeMessage> read_bridge_message(JSCValue* message);

}  // namespace plenovar::shell::gtk
