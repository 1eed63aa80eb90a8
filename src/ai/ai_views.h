// The two views of the local AI page, the window "ai" and the panel
// "ai-inline" inside "cloud": their addresses, the test that a view shows the
// local AI page, their page-load hooks, the date message and the bridge
// script that both views receive.
#pragma once

#include <string>
#include <string_view>

#include "shell/shell.h"

namespace plenovar {

// YYYY-MM-DD in ASCII digits; no calendar check.
bool passes_date_test(std::string_view date);

// Nanoseconds since 1970 in decimal: names one load of a view.
std::string new_session();

// "http://127.0.0.1:8767/#date=<date>&session=<session>".
std::string ai_page_url(std::string_view date, std::string_view session);
// The same with "&embedded=1" after the session, for the panel.
std::string inline_embed_url(std::string_view date, std::string_view session);

// Origin "http://127.0.0.1:8767" and path exactly "/"; query and fragment
// are not looked at.
bool is_local_ai_page(std::string_view url);
// The navigation guard of both views.
bool allow_local_ai_page(std::string_view url);

// Gives a loaded view a new date without reloading it.
std::string date_message(std::string_view home_url, std::string_view date);

// local-ai-bridge.js as stored, with the cloud origin replaced by the home URL.
std::string ai_bridge_script(std::string_view home_url);

void on_ai_page_load(shell::App& app, shell::PageLoadEvent event, const std::string& url);
void on_inline_page_load(shell::App& app, shell::PageLoadEvent event, const std::string& url);

// The window "ai" as open_ai builds it.
shell::WindowSpec ai_window_spec(shell::App& app, std::string_view home_url, std::string_view date);
// The panel as inline_ai adds it to "cloud".
shell::ChildWebviewSpec inline_panel_spec(shell::App& app, std::string_view home_url,
                                          std::string_view date);

}  // namespace plenovar
