// The web-process half of the navigation guard. WebKit loads it into the
// web process of every view; shell/gtk/navigation_guard.h says why it exists.
//
// The view sends the guard's verdict on each navigation just before it lets
// the engine go on. Here the engine tells the top frame apart: the page's
// address changes the moment a top-frame load starts, before its request is
// made and while the old document is still there. A load that starts without
// an allowing verdict is stopped at that moment, so it never sends anything
// and the old document stays. A frame's navigation is never stopped. (The
// start of any top-frame load, allowed or not, has already ended the loads
// the page still had running, frames' included: the engine does that.)
#include <webkit2/webkit-web-extension.h>

#include <deque>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "shell/gtk/callback_edge.h"
#include "shell/gtk/navigation_guard_messages.h"

namespace plenovar::shell::gtk {
namespace {

// A verdict is needed only from the view's message to the start of the load
// it was sent for, which comes straight after. A page whose frames navigate
// so much that a verdict drops out before its load starts has that load
// stopped: the guard fails closed, never open.
constexpr std::size_t kKeptVerdicts = 64;

class PageGuard {
 public:
  explicit PageGuard(WebKitWebPage* page) : page_(page), world_(webkit_script_world_new()) {}
  ~PageGuard() { g_object_unref(world_); }
  PageGuard(const PageGuard&) = delete;
  PageGuard& operator=(const PageGuard&) = delete;

  void record(std::string url, bool allowed) {
    guarded_ = true;
    verdicts_.emplace_back(std::move(url), allowed);
    if (verdicts_.size() > kKeptVerdicts) verdicts_.pop_front();
  }

  // The page's address changed: a top-frame load started (or was redirected),
  // or the document changed its own address (history, fragment).
  void address_changed() {
    const char* address = webkit_web_page_get_uri(page_);
    if (!guarded_ || !address) return;
    auto verdict = verdict_for(address);
    if (verdict && (*verdict)->second) return;
    // The document's own change has no verdict: the engine asks the view
    // about no such change. A refusing verdict means a navigation, even to
    // the address the document gave itself (then went somewhere allowed
    // that redirects back to it).
    if (!verdict && top_document_address() == address) return;
    if (verdict) verdicts_.erase(*verdict);  // it stopped its navigation
    // Stops the load; then points the page's address back at the document,
    // or a second try of the same address would change nothing and pass.
    run_in_top_frame(
        "window.stop(); try { history.replaceState(history.state, '', location.href); } catch "
        "(_) {} ''");
  }

  // Last line: a top-frame request that is about to leave without an
  // allowing verdict is cancelled, even if its load was not stopped.
  bool cancels(WebKitURIRequest* request) const {
    if (!guarded_) return false;
    const char* url = webkit_uri_request_get_uri(request);
    if (!url) return false;
    auto verdict = verdict_for(url);
    if (verdict && (*verdict)->second) return false;
    SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
    const char* destination =
        headers ? soup_message_headers_get_one(headers, "Sec-Fetch-Dest") : nullptr;
    if (destination) return std::string_view(destination) == "document";
    // Without the header, the top frame's request is the one for the
    // page's address, a redirect's included: the address shows a redirect's
    // target before its request is made.
    const char* address = webkit_web_page_get_uri(page_);
    return address && std::string_view(address) == url;
  }

 private:
  using Verdicts = std::deque<std::pair<std::string, bool>>;

  // The newest verdict on this address.
  std::optional<Verdicts::const_iterator> verdict_for(std::string_view url) const {
    for (auto it = verdicts_.rbegin(); it != verdicts_.rend(); ++it)
      if (it->first == url) return std::prev(it.base());
    return std::nullopt;
  }

  std::string top_document_address() { return run_in_top_frame("location.href"); }

  // In a script world of the guard's own, which the page's scripts cannot
  // reach: they cannot replace what is called here.
  std::string run_in_top_frame(const char* script) {
    // The page's main frame has no other accessor in this API version.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    WebKitFrame* frame = webkit_web_page_get_main_frame(page_);
    G_GNUC_END_IGNORE_DEPRECATIONS
    if (!frame) return {};
    JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world_);
    JSCValue* value = jsc_context_evaluate(context, script, -1);
    std::string text;
    if (jsc_value_is_string(value)) {
      char* chars = jsc_value_to_string(value);
      text = chars;
      g_free(chars);
    }
    g_object_unref(value);
    g_object_unref(context);
    return text;
  }

  WebKitWebPage* page_;
  WebKitScriptWorld* world_;
  bool guarded_ = false;  // a view without a guard sends no verdicts
  Verdicts verdicts_;      // newest last
};

void on_address_changed(WebKitWebPage*, GParamSpec*, PageGuard* guard) { guard->address_changed(); }

gboolean on_send_request(WebKitWebPage*, WebKitURIRequest* request, WebKitURIResponse*,
                         PageGuard* guard) {
  return guard->cancels(request);
}

gboolean on_message(WebKitWebPage*, WebKitUserMessage* message, PageGuard* guard) {
  if (std::string_view(webkit_user_message_get_name(message)) != kNavigationVerdict) return FALSE;
  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(kNavigationVerdictType)))
    return TRUE;
  const char* url = nullptr;
  gboolean allowed = FALSE;
  g_variant_get(parameters, "(&sb)", &url, &allowed);
  guard->record(url, allowed);
  return TRUE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  auto* guard = new PageGuard(page);
  g_object_set_data_full(G_OBJECT(page), "plenovar-navigation-guard", guard,
                         [](gpointer data) { delete static_cast<PageGuard*>(data); });
  // Failing, a request is cancelled and a verdict is dropped (the load it
  // was for is then stopped): the guard fails closed.
  connect_at_edge<on_address_changed>(page, "notify::uri", guard);
  connect_at_edge<on_send_request, TRUE>(page, "send-request", guard);
  connect_at_edge<on_message, TRUE>(page, "user-message-received", guard);
  webkit_web_page_send_message_to_view(
      page, webkit_user_message_new(kNavigationGuardReady, nullptr), nullptr, nullptr, nullptr);
}

}  // namespace
}  // namespace plenovar::shell::gtk

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  // A page whose guard cannot be set up never says that the guard runs in
  // it, and its view then refuses what its guard refuses for every frame.
  plenovar::shell::gtk::connect_at_edge<plenovar::shell::gtk::on_page_created>(
      extension, "page-created", nullptr);
}
