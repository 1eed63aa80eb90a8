/*
 * Builds the addresses, scripts and specs of the two views of the local AI page. Each view opens
 * the local AI origin with a fragment holding the date and a fresh session, gets the bridge script
 * with the home URL as its init script, and is kept on the local page by its navigation guard. The
 * page-load hooks write to app state whether that view has finished loading the local page.
 */
#include "ai/ai_views.h"

#include <chrono>

#include <nlohmann/json.hpp>

#include "ai_script_texts.h"
#include "app/folders.h"
#include "app/managed_states.h"
#include "app/page_flags.h"
#include "platform/net/url.h"
#include "platform/text/replace_all.h"

namespace plenovar {

namespace {

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// True only for Finished on the local page; any other event or URL writes false, so the flag drops
// as soon as a new load starts.
bool loaded_flag(shell::PageLoadEvent event, const std::string& url) {
  return event == shell::PageLoadEvent::Finished && is_local_ai_page(url);
}

}  // namespace

// Indexes 4 and 7 must be "-" and the other eight ASCII digits; "9999-99-99" passes.
bool passes_date_test(std::string_view date) {
  if (date.size() != 10) return false;
  for (std::size_t i = 0; i < date.size(); ++i) {
    bool ok = (i == 4 || i == 7) ? date[i] == '-' : is_ascii_digit(date[i]);
    if (!ok) return false;
  }
  return true;
}

std::string new_session() {
  auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  // A clock before 1970 would give a sign; such a clock counts as 1970.
  if (nanoseconds < 0) nanoseconds = 0;
  // The session is decimal digits only, so it never contains "&" and never equals the screen-move
  // session "mcp".
  return std::to_string(nanoseconds);
}

// Example: date D and session 42 give the local origin plus "/#date=D&session=42", from which
// session_of_fragment reads "42" back.
std::string ai_page_url(std::string_view date, std::string_view session) {
  std::string url(LOCAL_AI_ORIGIN);
  url += "/#date=";
  url += date;
  url += "&session=";
  url += session;
  return url;
}

std::string inline_embed_url(std::string_view date, std::string_view session) {
  // The suffix follows the session item as its own "&"-item, so the session read from the URL is
  // unchanged.
  return ai_page_url(date, session) + "&embedded=1";
}

bool is_local_ai_page(std::string_view url) {
  auto parsed = platform::Url::parse(url);
  return parsed && parsed->origin() == LOCAL_AI_ORIGIN && parsed->path == "/";
}

bool allow_local_ai_page(std::string_view url) { return is_local_ai_page(url); }

std::string date_message(std::string_view home_url, std::string_view date) {
  std::string script = "window.dispatchEvent(new MessageEvent('message',{source:window,origin:";
  // The home URL and the date are JSON-encoded, so quotes or backslashes in them cannot break the
  // script.
  script += nlohmann::json(std::string(home_url)).dump();
  script += ",data:{type:'plenovar-ai-context',date:";
  script += nlohmann::json(std::string(date)).dump();
  script += "}}))";
  return script;
}

std::string ai_bridge_script(std::string_view home_url) {
  std::string script(embedded::local_ai_bridge_js);
  // Every occurrence of the cloud origin in the stored script is replaced.
  platform::replace_all(script, CLOUD_ORIGIN, home_url);
  return script;
}

void on_ai_page_load(shell::App& app, shell::PageLoadEvent event, const std::string& url) {
  write_page_flag(app.state<AiPage>().shows_local_page, loaded_flag(event, url));
}

void on_inline_page_load(shell::App& app, shell::PageLoadEvent event, const std::string& url) {
  write_page_flag(app.state<InlinePage>().shows_local_page, loaded_flag(event, url));
}

namespace {

shell::WebviewSpec ai_webview_spec(std::string label, std::string address,
                                   std::string_view home_url) {
  shell::WebviewSpec spec;
  spec.label = std::move(label);
  spec.address = shell::PageAddress::external(std::move(address));
  spec.init_scripts = {ai_bridge_script(home_url)};
  // Both views share this spec: one init script, the guard, and devtools off.
  spec.navigation_guard = [](const std::string& url) { return allow_local_ai_page(url); };
  spec.devtools = false;
  return spec;
}

}  // namespace

shell::WindowSpec ai_window_spec(shell::App& app, std::string_view home_url, std::string_view date) {
  shell::WindowSpec spec;
  spec.label = "ai";
  spec.title = "PlenovarAI";
  spec.inner_size = {1060, 820};
  spec.min_inner_size = shell::LogicalSize{360, 500};
  // Each call makes a new session, so a reopened window no longer matches answers meant for an
  // earlier session.
  spec.webview = ai_webview_spec("ai", ai_page_url(date, new_session()), home_url);
  // The hook keeps a reference to app, which has to outlive the webview.
  spec.webview.on_page_load = [&app](shell::Webview&, shell::PageLoadEvent event,
                                     const std::string& url) { on_ai_page_load(app, event, url); };
  return spec;
}

shell::ChildWebviewSpec inline_panel_spec(shell::App& app, std::string_view home_url,
                                          std::string_view date) {
  shell::ChildWebviewSpec spec;
  spec.webview = ai_webview_spec("ai-inline", inline_embed_url(date, new_session()), home_url);
  spec.webview.on_page_load = [&app](shell::Webview&, shell::PageLoadEvent event,
                                     const std::string& url) {
    on_inline_page_load(app, event, url);
  };
  // Initial bounds only; layout_inline_panel sets the real ones.
  spec.bounds = {0, 0, 480, 800};
  return spec;
}

}  // namespace plenovar
