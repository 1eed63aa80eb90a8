#include "shell/gtk/gtk_webview.h"

#include <algorithm>
#include <cmath>

#include "shell/gtk/bridge_channel.h"
#include "shell/gtk/callback_edge.h"
#include "shell/gtk/navigation_guard.h"
#include "shell/gtk/navigation_guard_messages.h"
#include "shell/gtk/while_open.h"
#include "shell/gtk/window_area.h"
#include "shell/permissions.h"

namespace plenovar::shell::gtk {

namespace {

int to_pixels(double value) { return static_cast<int>(std::lround(value)); }

// A decision whose handler failed is refused: the navigation does not
// happen, the window does not open.
gboolean refuse_decision(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType,
                         GtkWebviewHandle*) {
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

}  // namespace

void release_warm_view(WebKitWebView* view) {
  if (!view) return;
  gtk_widget_destroy(GTK_WIDGET(view));
  g_object_unref(view);
}

GtkWebviewHandle::GtkWebviewHandle(ShellHost& host, WebviewSpec spec, std::string window_label,
                                   GtkWidget* area, std::optional<LogicalRect> bounds,
                                   bool auto_resize)
    : host_(host), spec_(std::move(spec)), window_label_(std::move(window_label)), area_(area),
      bounds_(bounds), auto_resize_(auto_resize), call_queue_(host.tasks()) {}

std::shared_ptr<GtkWebviewHandle> GtkWebviewHandle::create(ShellHost& host, WebviewSpec spec,
                                                           std::string window_label,
                                                           GtkWidget* area,
                                                           std::optional<LogicalRect> bounds,
                                                           bool auto_resize, bool start_now) {
  std::shared_ptr<GtkWebviewHandle> handle(new GtkWebviewHandle(
      host, std::move(spec), std::move(window_label), area, bounds, auto_resize));
  if (start_now) handle->start();
  return handle;
}

void GtkWebviewHandle::start() {
  if (engine_ != Engine::Waiting) return;
  engine_ = Engine::Running;
  build();
  gtk_overlay_add_overlay(GTK_OVERLAY(area_), widget());
  gtk_widget_show(widget());
  webkit_web_view_load_uri(view_, spec_.address.url().c_str());
}

void GtkWebviewHandle::window_gone() {
  if (engine_ == Engine::Waiting) engine_ = Engine::Closed;
}

void GtkWebviewHandle::build() {
  // One content manager per view: the bridge handler then knows its caller.
  content_ = new_bridge_content_manager();
  // A call whose reception fails has been answered by the shell where it
  // could be; otherwise the engine answers it empty, and the bridge turns
  // that into a refusal.
  connect_at_edge<&GtkWebviewHandle::on_page_call, TRUE>(content_, bridge_call_signal().c_str(),
                                                         this);
  for (const auto& script : spec_.init_scripts) add_top_frame_script(content_, script, nullptr);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, spec_.devtools);
  // A view started ahead (App::warm_up_webview) lends this one its running
  // web process and, with it, its web context (the shell's one); the
  // content manager and the settings given here are this view's own.
  if (WebKitWebView* warm = host_.take_warm_view()) {
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", warm,
                                         "user-content-manager", content_, "settings", settings,
                                         nullptr));
    release_warm_view(warm);
  } else {
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", host_.web_context(),
                                         "user-content-manager", content_, "settings", settings,
                                         nullptr));
  }
  g_object_unref(settings);
  g_object_ref_sink(view_);
  connect_at_edge<&GtkWebviewHandle::on_destroy>(view_, "destroy", this);
  connect_at_edge<&GtkWebviewHandle::on_decide_policy, refuse_decision>(view_, "decide-policy",
                                                                        this);
  connect_at_edge<&GtkWebviewHandle::on_create, nullptr>(view_, "create", this);
  connect_at_edge<&GtkWebviewHandle::on_load_changed>(view_, "load-changed", this);
  connect_at_edge<&GtkWebviewHandle::on_web_process_message, FALSE>(view_, "user-message-received",
                                                                    this);
  connect_at_edge<&GtkWebviewHandle::on_web_process_ended>(view_, "web-process-terminated", this);
}

GtkWebviewHandle::~GtkWebviewHandle() {
  // Views are destroyed with their window before the last handle goes.
  if (view_) g_signal_handlers_disconnect_by_data(view_, this);
  if (content_) g_signal_handlers_disconnect_by_data(content_, this);
  if (view_) g_object_unref(view_);
  if (content_) g_object_unref(content_);
}

void GtkWebviewHandle::on_destroy(GtkWidget*, GtkWebviewHandle* self) {
  g_signal_handlers_disconnect_by_data(self->view_, self);
  g_signal_handlers_disconnect_by_data(self->content_, self);
  g_object_unref(self->view_);
  g_object_unref(self->content_);
  self->view_ = nullptr;
  self->content_ = nullptr;
  self->engine_ = Engine::Closed;
}

std::string GtkWebviewHandle::current_url() const {
  const char* uri = view_ ? webkit_web_view_get_uri(view_) : nullptr;
  return uri ? uri : "";
}

Status GtkWebviewHandle::alive_or_fail() const {
  if (alive()) return {};
  return fail("webview `" + spec_.label + "` is closed");
}

Result<std::string> GtkWebviewHandle::url() const {
  // Asking where a view is does not start it: until it starts it is at its
  // first address.
  return call_while_open(host_.ui(), *this, [this] {
    auto url = current_url();
    if (url.empty()) return spec_.address.url();
    // While a load of another origin is on its way (a redirect shows its
    // target at once), the document in the view is still the committed one:
    // a script evaluated now runs there, so that is the address to judge.
    const auto& committed = addresses_.committed_url();
    if (!committed.empty() && !same_origin(url, committed)) return committed;
    return url;
  });
}

Status GtkWebviewHandle::navigate(const std::string& url) {
  return while_open([this, &url] { webkit_web_view_load_uri(view_, url.c_str()); });
}

Status GtkWebviewHandle::eval(const std::string& script) {
  return while_open([this, &script] {
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
  });
}

LogicalSize GtkWebviewHandle::area_size() const {
  GtkWidget* area = view_ ? gtk_widget_get_parent(GTK_WIDGET(view_)) : nullptr;
  if (!area) return {};
  GdkRectangle size = window_area_size(area);
  return {static_cast<double>(size.width), static_cast<double>(size.height)};
}

LogicalRect GtkWebviewHandle::effective_bounds(LogicalSize area) const {
  if (!bounds_) return {0, 0, area.width, area.height};
  if (!auto_resize_ || bounds_area_.width <= 0 || bounds_area_.height <= 0 || area.width <= 0 ||
      area.height <= 0)
    return *bounds_;
  double sx = area.width / bounds_area_.width;
  double sy = area.height / bounds_area_.height;
  return {bounds_->x * sx, bounds_->y * sy, bounds_->width * sx, bounds_->height * sy};
}

GdkRectangle GtkWebviewHandle::placement(int area_width, int area_height) {
  LogicalSize area{static_cast<double>(area_width), static_cast<double>(area_height)};
  if (bounds_ && auto_resize_ && (bounds_area_.width <= 0 || bounds_area_.height <= 0))
    bounds_area_ = area;  // the first layout after the rect was set is its reference
  auto rect = effective_bounds(area);
  return {to_pixels(rect.x), to_pixels(rect.y), std::max(1, to_pixels(rect.width)),
          std::max(1, to_pixels(rect.height))};
}

void GtkWebviewHandle::relayout() {
  // Inside the area's own layout (the window's resize event) the new bounds
  // are used by that layout; asking for another would show them a frame late.
  GtkWidget* area = gtk_widget_get_parent(GTK_WIDGET(view_));
  if (area && !window_area_allocating(area)) gtk_widget_queue_resize(area);
}

Status GtkWebviewHandle::set_bounds(const LogicalRect& bounds) {
  return while_open([this, &bounds] {
    bounds_ = bounds;
    bounds_area_ = area_size();
    relayout();
  });
}

Status GtkWebviewHandle::set_auto_resize(bool enabled) {
  return while_open([this, enabled] {
    auto area = area_size();
    // The rect as shown now becomes the one that is kept (or scaled).
    if (bounds_ && area.width > 0) bounds_ = effective_bounds(area);
    bounds_area_ = area;
    auto_resize_ = enabled;
  });
}

Status GtkWebviewHandle::show() { return while_open([this] { gtk_widget_show(widget()); }); }

Status GtkWebviewHandle::hide() { return while_open([this] { gtk_widget_hide(widget()); }); }

gboolean GtkWebviewHandle::on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                            WebKitPolicyDecisionType type,
                                            GtkWebviewHandle* self) {
  return decide_navigation(view, decision, type, self->spec_.navigation_guard,
                           self->guard_extension_running_);
}

gboolean GtkWebviewHandle::on_web_process_message(WebKitWebView*, WebKitUserMessage* message,
                                                  GtkWebviewHandle* self) {
  if (std::string_view(webkit_user_message_get_name(message)) != kNavigationGuardReady)
    return FALSE;
  self->guard_extension_running_ = true;
  return TRUE;
}

void GtkWebviewHandle::on_web_process_ended(WebKitWebView*, WebKitWebProcessTerminationReason,
                                            GtkWebviewHandle* self) {
  self->guard_extension_running_ = false;
}

GtkWidget* GtkWebviewHandle::on_create(WebKitWebView*, WebKitNavigationAction*,
                                       GtkWebviewHandle*) {
  return nullptr;  // pages open no windows: the shell creates them only when the system asks
}

void GtkWebviewHandle::on_load_changed(WebKitWebView*, WebKitLoadEvent event,
                                       GtkWebviewHandle* self) {
  if (event == WEBKIT_LOAD_COMMITTED) self->addresses_.committed(self->current_url());
  if (!self->spec_.on_page_load) return;
  if (event != WEBKIT_LOAD_STARTED && event != WEBKIT_LOAD_FINISHED) return;
  auto keep = self->shared_from_this();
  self->spec_.on_page_load(*self,
                           event == WEBKIT_LOAD_STARTED ? PageLoadEvent::Started
                                                        : PageLoadEvent::Finished,
                           self->current_url());
}

gboolean GtkWebviewHandle::on_page_call(WebKitUserContentManager*, JSCValue* message,
                                        WebKitScriptMessageReply* reply, GtkWebviewHandle* self) {
  auto keep = self->shared_from_this();
  self->host_.page_call(*self, message, reply);
  return TRUE;
}

}  // namespace plenovar::shell::gtk
