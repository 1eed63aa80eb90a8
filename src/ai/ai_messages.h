// The messages of the AI relay: which types pass, how big they may be, the
// session items that route them, and the scripts that carry them into pages.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/shell.h"

namespace plenovar {

// The session of the requests that come as files from "screen-moves".
inline constexpr std::string_view kScreenMoveSession = "mcp";
inline constexpr std::string_view kOpenScreenType = "plenovar-ai-open-screen";
inline constexpr std::string_view kScreenOpenedType = "plenovar-ai-screen-opened";

inline constexpr std::size_t kMaxRequestBytes = 512;
inline constexpr std::size_t kMaxReplyBytes = 65536;

// The text the relay writes a received value out as: no white space, object
// keys in byte order, non-ASCII as UTF-8.
std::string compact_json(const shell::Json& value);

// data."type" is a string naming one of the requests the cloud page serves.
bool is_request_type(const shell::Json& data);
// data."type" is a string naming one of the answers the cloud page sends.
bool is_reply_type(const shell::Json& data);
// A request that brings the cloud window to the front once dispatched.
bool opens_cloud_screen(const shell::Json& data);

// True unless the value is the string "plenovar-ai-screen-opened".
bool is_not_screen_opened(const shell::Json& type);

// The text after the first "#" of a URL, exactly as the URL holds it (no
// percent-decoding or normalising), or nothing without a "#".
std::optional<std::string> url_fragment(std::string_view url);

// The rest of the first "&"-item that begins with "session=".
std::optional<std::string> session_of_fragment(std::string_view fragment);
// Some "&"-item equals "session=" + session; an absent fragment has none.
bool fragment_has_session(const std::optional<std::string>& fragment, std::string_view session);

// The first of "ai", "ai-inline" that shows the local AI page with that
// session item.
std::shared_ptr<shell::Webview> find_session_window(shell::App& app, std::string_view session);

// Dispatches the "plenovar-native-ai-request" event into the cloud page.
std::string cloud_request_script(const shell::Json& data, std::string_view session);
// Delivers an answer into an AI view as a "message" event from the home origin.
std::string ai_view_script(std::string_view home_url, const shell::Json& data);

}  // namespace plenovar
