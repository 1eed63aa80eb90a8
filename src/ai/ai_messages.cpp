/*
 * Classifies relay messages by their "type" member against two fixed lists, reads the session item
 * out of a URL fragment, finds the AI view whose page carries a given session, and builds the
 * scripts that dispatch a message into the cloud page or into an AI view. Every value placed in a
 * script goes through compact_json, so it appears there as a JSON literal, which the script also
 * reads as a JavaScript value.
 */
#include "ai/ai_messages.h"

#include <algorithm>
#include <array>

#include "ai/ai_views.h"
#include "app/folders.h"

namespace plenovar {

namespace {

// The only request types an AI view may send; is_request_type accepts a message only when its
// "type" equals one of them exactly.
constexpr std::array<std::string_view, 6> kRequestTypes = {
    "plenovar-ai-grant",       "plenovar-ai-tools",        "plenovar-ai-authorize",
    "plenovar-ai-open-screen", "plenovar-ai-open-setting", "plenovar-ai-screen-request",
};

// The only answer types the cloud page may send back, tested by is_reply_type.
constexpr std::array<std::string_view, 5> kReplyTypes = {
    "plenovar-ai-grant-result",  "plenovar-ai-tools-result", "plenovar-ai-token",
    "plenovar-ai-screen-opened", "plenovar-ai-screen",
};

constexpr std::string_view kSessionItem = "session=";

// False for a non-object, a missing "type" or a non-string "type", so once this returns true a
// caller may read data.at("type") as a string without it throwing. Example: {"type":3} gives
// false.
template <std::size_t N>
bool type_among(const shell::Json& data, const std::array<std::string_view, N>& types) {
  if (!data.is_object()) return false;
  auto type = data.find("type");
  if (type == data.end() || !type->is_string()) return false;
  return std::ranges::find(types, type->get_ref<const std::string&>()) != types.end();
}

// Calls `visit` with each "&"-separated item until it returns true.
template <class Visit>
bool any_item(std::string_view fragment, Visit visit) {
  // Example "a=1&session=7": "a=1" is visited, the prefix through the "&" is dropped, then
  // "session=7" is visited whole because substr with npos takes the rest. An empty fragment is
  // still visited once as "", and a trailing "&" yields a last empty item.
  for (;;) {
    auto end = fragment.find('&');
    if (visit(fragment.substr(0, end))) return true;
    if (end == std::string_view::npos) return false;
    fragment.remove_prefix(end + 1);
  }
}

}  // namespace

std::string compact_json(const shell::Json& value) {
  // Received values were validated as UTF-8 when parsed; replacing keeps a
  // stray byte from ending the call with an exception all the same.
  return value.dump(-1, ' ', false, shell::Json::error_handler_t::replace);
}

bool is_request_type(const shell::Json& data) { return type_among(data, kRequestTypes); }

bool is_reply_type(const shell::Json& data) { return type_among(data, kReplyTypes); }

bool opens_cloud_screen(const shell::Json& data) {
  // at() and get_ref throw unless "type" is a string, so this is only called on data that already
  // passed is_request_type.
  const auto& type = data.at("type").get_ref<const std::string&>();
  return type == kOpenScreenType || type == "plenovar-ai-open-setting";
}

bool is_not_screen_opened(const shell::Json& type) {
  return !(type.is_string() && type.get_ref<const std::string&>() == kScreenOpenedType);
}

std::optional<std::string> url_fragment(std::string_view url) {
  // The first "#" splits, so any later "#" stays inside the returned fragment.
  auto hash = url.find('#');
  if (hash == std::string_view::npos) return std::nullopt;
  return std::string(url.substr(hash + 1));
}

std::optional<std::string> session_of_fragment(std::string_view fragment) {
  std::optional<std::string> session;
  // Only the first matching item counts: "session=1&session=2" gives "1", and a bare "session="
  // gives an empty string rather than nothing.
  any_item(fragment, [&](std::string_view item) {
    if (!item.starts_with(kSessionItem)) return false;
    session.emplace(item.substr(kSessionItem.size()));
    return true;
  });
  return session;
}

bool fragment_has_session(const std::optional<std::string>& fragment, std::string_view session) {
  if (!fragment) return false;
  // Every item is tested, so unlike session_of_fragment a second session item can also match.
  return any_item(*fragment, [&](std::string_view item) {
    return item.starts_with(kSessionItem) && item.substr(kSessionItem.size()) == session;
  });
}

std::shared_ptr<shell::Webview> find_session_window(shell::App& app, std::string_view session) {
  // The window "ai" is tried before the panel; a view counts only if its current URL is the local
  // AI page and carries the session item.
  for (std::string_view label : {"ai", "ai-inline"}) {
    auto webview = app.get_webview(label);
    if (!webview) continue;
    auto url = webview->url();
    if (!url || !is_local_ai_page(*url)) continue;
    if (fragment_has_session(url_fragment(*url), session)) return webview;
  }
  return nullptr;
}

std::string cloud_request_script(const shell::Json& data, std::string_view session) {
  // Objects keep their keys in byte order, so "data" comes before "session".
  shell::Json detail = {{"data", data}, {"session", std::string(session)}};
  return "window.dispatchEvent(new CustomEvent('plenovar-native-ai-request',{detail:" +
         compact_json(detail) + "}))";
}

std::string ai_view_script(std::string_view home_url, const shell::Json& data) {
  // The origin is the home URL, so the AI page sees the answer as a message from the home origin.
  return "window.dispatchEvent(new MessageEvent('message',{source:window,origin:" +
         compact_json(shell::Json(std::string(home_url))) + ",data:" + compact_json(data) + "}))";
}

}  // namespace plenovar
