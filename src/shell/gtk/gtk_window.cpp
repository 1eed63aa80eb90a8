#include "shell/gtk/gtk_window.h"

#include <cmath>

#include "shell/gtk/while_open.h"

namespace plenovar::shell::gtk {

namespace {

int to_pixels(double value) { return static_cast<int>(std::lround(value)); }

}  // namespace

GtkWindowHandle::GtkWindowHandle(ShellHost& host, std::string label)
    : host_(host), label_(std::move(label)) {}

std::shared_ptr<GtkWindowHandle> GtkWindowHandle::create(ShellHost& host, WindowSpec spec) {
  std::shared_ptr<GtkWindowHandle> handle(new GtkWindowHandle(host, spec.label));
  handle->build(spec);
  return handle;
}

GtkWindowHandle::~GtkWindowHandle() {
  if (window_) {
    g_signal_handlers_disconnect_by_data(window_, this);
    g_signal_handlers_disconnect_by_data(overlay_, this);
    gtk_widget_destroy(window_);
  }
}

void GtkWindowHandle::build(const WindowSpec& spec) {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(window_);
  gtk_window_set_title(window, spec.title.c_str());
  gtk_window_set_default_size(window, to_pixels(spec.inner_size.width),
                              to_pixels(spec.inner_size.height));
  if (spec.min_inner_size) {
    GdkGeometry geometry{};
    geometry.min_width = to_pixels(spec.min_inner_size->width);
    geometry.min_height = to_pixels(spec.min_inner_size->height);
    gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_resizable(window, spec.resizable);
  gtk_window_set_keep_above(window, spec.always_on_top);
  gtk_window_set_focus_on_map(window, spec.focused);
  if (spec.maximized) gtk_window_maximize(window);

  const Icon& icon = host_.default_icon();
  if (!icon.rgba.empty() && icon.rgba.size() >= std::size_t{icon.width} * icon.height * 4) {
    GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(
        bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
        static_cast<int>(icon.height), static_cast<int>(icon.width) * 4);
    gtk_window_set_icon(window, pixbuf);
    g_object_unref(pixbuf);
    g_bytes_unref(bytes);
  }

  overlay_ = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay_), gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
  gtk_container_add(GTK_CONTAINER(window_), overlay_);
  gtk_widget_show_all(overlay_);

  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(overlay_, "size-allocate", G_CALLBACK(on_size_allocate), this);
  g_signal_connect(overlay_, "get-child-position", G_CALLBACK(on_child_position), this);

  WebviewSpec main = spec.webview;
  main.label = spec.label;
  // A window created hidden may stay so for the whole run ("home"): its view
  // starts its web process only when the window is first shown.
  webviews_.push_back(GtkWebviewHandle::create(host_, std::move(main), label_, overlay_,
                                               std::nullopt, false, spec.visible));

  if (spec.visible) gtk_widget_show(window_);
}

void GtkWindowHandle::start_waiting_views() {
  for (const auto& webview : webviews_) webview->start();
}

void GtkWindowHandle::destroy() {
  if (window_) gtk_widget_destroy(window_);
}

Status GtkWindowHandle::alive_or_fail() const {
  if (window_) return {};
  return fail("window `" + label_ + "` is closed");
}

PhysicalSize GtkWindowHandle::physical_size() const {
  int width = 0, height = 0;
  gtk_window_get_size(GTK_WINDOW(window_), &width, &height);
  auto scale = static_cast<std::uint32_t>(gtk_widget_get_scale_factor(window_));
  return {static_cast<std::uint32_t>(width) * scale, static_cast<std::uint32_t>(height) * scale};
}

Status GtkWindowHandle::show() {
  return while_open([this] {
    start_waiting_views();
    gtk_widget_show(window_);
  });
}

Status GtkWindowHandle::hide() { return while_open([this] { gtk_widget_hide(window_); }); }

Status GtkWindowHandle::close() {
  // Synchronously, and for hidden windows too: the close-requested event
  // decides, as for a user's close.
  return while_open([this] { on_delete(window_, nullptr, this); });
}

Status GtkWindowHandle::set_focus() {
  return while_open([this] {
    start_waiting_views();
    gtk_window_present(GTK_WINDOW(window_));
  });
}

Status GtkWindowHandle::unminimize() {
  return while_open([this] { gtk_window_deiconify(GTK_WINDOW(window_)); });
}

Result<bool> GtkWindowHandle::is_visible() const {
  return while_open([this] { return gtk_widget_get_visible(window_) != FALSE; });
}

Result<PhysicalSize> GtkWindowHandle::inner_size() const {
  return while_open([this] { return physical_size(); });
}

Result<double> GtkWindowHandle::scale_factor() const {
  return while_open([this] { return static_cast<double>(gtk_widget_get_scale_factor(window_)); });
}

std::vector<std::shared_ptr<Webview>> GtkWindowHandle::webviews() const {
  return host_.ui().call(
      [this] {
        std::vector<std::shared_ptr<Webview>> out;
        for (const auto& webview : webviews_)
          if (webview->alive()) out.push_back(webview);
        return out;
      },
      std::vector<std::shared_ptr<Webview>>{});
}

Result<std::shared_ptr<Webview>> GtkWindowHandle::add_child_webview(ChildWebviewSpec spec) {
  return while_open([this, &spec]() -> Result<std::shared_ptr<Webview>> {
    if (spec.webview.label.empty()) return fail("a webview needs a label");
    if (host_.label_in_use(spec.webview.label))
      return fail("a webview with label `" + spec.webview.label + "` already exists");
    auto webview = GtkWebviewHandle::create(host_, std::move(spec.webview), label_, overlay_,
                                            spec.bounds, spec.auto_resize, true);
    webviews_.push_back(webview);
    return std::shared_ptr<Webview>(webview);
  });
}

gboolean GtkWindowHandle::on_delete(GtkWidget*, GdkEvent*, GtkWindowHandle* self) {
  auto keep = self->shared_from_this();
  WindowEvent event{WindowEventKind::CloseRequested};
  self->host_.window_event(*self, event);
  if (!event.close_prevented && self->window_) gtk_widget_destroy(self->window_);
  return TRUE;
}

void GtkWindowHandle::on_destroy(GtkWidget*, GtkWindowHandle* self) {
  auto keep = self->shared_from_this();
  g_signal_handlers_disconnect_by_data(self->window_, self);
  g_signal_handlers_disconnect_by_data(self->overlay_, self);
  self->window_ = nullptr;
  self->overlay_ = nullptr;
  for (const auto& webview : self->webviews_) webview->window_gone();
  WindowEvent event{WindowEventKind::Destroyed};
  self->host_.window_event(*self, event);
  self->host_.window_destroyed(*self);
}

void GtkWindowHandle::on_size_allocate(GtkWidget*, GdkRectangle*, GtkWindowHandle* self) {
  auto size = self->physical_size();
  if (size.width == self->last_size_.width && size.height == self->last_size_.height) return;
  self->last_size_ = size;
  auto keep = self->shared_from_this();
  WindowEvent event{WindowEventKind::Resized, size};
  self->host_.window_event(*self, event);
}

gboolean GtkWindowHandle::on_child_position(GtkOverlay*, GtkWidget* child,
                                            GdkRectangle* allocation, GtkWindowHandle* self) {
  for (const auto& webview : self->webviews_) {
    if (!webview->alive() || webview->widget() != child) continue;
    *allocation = webview->placement(gtk_widget_get_allocated_width(self->overlay_),
                                     gtk_widget_get_allocated_height(self->overlay_));
    return TRUE;
  }
  return FALSE;
}

}  // namespace plenovar::shell::gtk
