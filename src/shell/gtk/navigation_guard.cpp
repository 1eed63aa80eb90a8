#include "shell/gtk/navigation_guard.h"

#include <string>
#include <string_view>

#include "shell/gtk/navigation_guard_messages.h"

namespace plenovar::shell::gtk {

namespace {

std::string uri_of(WebKitURIRequest* request) {
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  return uri ? uri : "";
}

// The request's Sec-Fetch-Dest header, or "" when it has none.
std::string_view destination(WebKitURIRequest* request) {
  SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
  const char* value = headers ? soup_message_headers_get_one(headers, "Sec-Fetch-Dest") : nullptr;
  return value ? value : "";
}

bool refuse(WebKitPolicyDecision* decision) {
  webkit_policy_decision_ignore(decision);
  return true;
}

// Sent before the decision is let through, so it reaches the web process
// before the load it is about can start there.
void tell_web_process(WebKitWebView* view, const std::string& url, bool allowed) {
  GVariant* parameters = g_variant_new(kNavigationVerdictType, url.c_str(), allowed);
  webkit_web_view_send_message_to_page(
      view, webkit_user_message_new(kNavigationVerdict, parameters), nullptr, nullptr, nullptr);
}

// The address the view shows: the top frame's page, and during the top
// frame's redirect already that redirect's target (measured). A navigation
// to it is the top frame's: a reload, a load of the address the document
// gave itself (which changes nothing the web process could see start), or
// the top frame's redirect, whether or not the engine names it.
bool is_current_address(WebKitWebView* view, const std::string& url) {
  const char* current = webkit_web_view_get_uri(view);
  return current && url == current;
}

bool decide_action(WebKitWebView* view, WebKitPolicyDecision* decision,
                   const NavigationGuard& guard, bool extension_running) {
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  std::string url = uri_of(request);
  auto frame = destination(request);
  bool redirect = webkit_navigation_action_is_redirect(action);
  // A frame's redirect that the engine names as one is not the guard's.
  if (redirect && !frame.empty() && frame != "document") return false;
  bool allowed = guard(url);
  // The top frame's refused navigations are refused here, which keeps its
  // document in place, and so is every refused navigation while the web
  // process cannot stop it. Anything else may be a frame's: it goes on with
  // its verdict, and the web process stops it if it turns out to be the top
  // frame's after all.
  if (!allowed && (!extension_running || (redirect && frame == "document") ||
                   is_current_address(view, url)))
    return refuse(decision);
  tell_web_process(view, url, allowed);
  return false;
}

}  // namespace

bool decide_navigation(WebKitWebView* view, WebKitPolicyDecision* decision,
                       WebKitPolicyDecisionType type, const NavigationGuard& guard,
                       bool extension_running) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      // Pages open no windows; the shell creates windows only when the
      // system asks.
      return refuse(decision);
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
      return guard && decide_action(view, decision, guard, extension_running);
    default:
      return false;
  }
}

}  // namespace plenovar::shell::gtk
