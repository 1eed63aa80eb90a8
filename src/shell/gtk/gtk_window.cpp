/*
 * Builds and drives one top-level GTK window whose area stacks webviews as overlay layers, each
 * placed by its own bounds. create() builds the widgets and attaches the main webview, and
 * add_child_webview attaches more after checking the label. Public operations go through
 * while_open, which runs them on the UI thread and fails once the window is gone. GTK signals
 * return through static handlers: delete asks the host's close-requested event, destroy clears the
 * widget pointers and tells the host, allocation raises Resized, and child-position places each
 * webview. A null window_ marks the window as closed.
 */
#include "shell/gtk/gtk_window.h"

#include <cmath>

#include "shell/gtk/callback_edge.h"
#include "shell/gtk/focus_time.h"
#include "shell/gtk/while_open.h"
#include "shell/gtk/window_area.h"

namespace plenovar::shell::gtk {

namespace {

// Rounds to the nearest pixel, halves away from zero: 799.6 gives 800 and 2.5 gives 3.
int to_pixels(double value) { return static_cast<int>(std::lround(value)); }

}  // namespace

GtkWindowHandle::GtkWindowHandle(ShellHost& host, std::string label)
    : host_(host), label_(std::move(label)) {}

std::shared_ptr<GtkWindowHandle> GtkWindowHandle::create(ShellHost& host, WindowSpec spec) {
  // Built with new because the constructor is private; build runs only once the shared_ptr owns
  // the handle, since handlers it can set off call shared_from_this.
  std::shared_ptr<GtkWindowHandle> handle(new GtkWindowHandle(host, spec.label));
  handle->build(spec);
  return handle;
}

GtkWindowHandle::~GtkWindowHandle() {
  // Handlers are disconnected before the widget is destroyed, so on_destroy is not called on an
  // object already being destroyed, where shared_from_this would fail.
  if (window_) {
    window_area_forget_owner(overlay_);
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
  // The buffer must hold at least width × height × 4 bytes, computed in size_t: a 32 × 32 icon
  // needs 4096.
  if (!icon.rgba.empty() && icon.rgba.size() >= std::size_t{icon.width} * icon.height * 4) {
    GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(
        bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
        static_cast<int>(icon.height), static_cast<int>(icon.width) * 4);
    gtk_window_set_icon(window, pixbuf);
    // The window keeps its own reference to the pixbuf, and the pixbuf to the bytes, so both local
    // references are dropped here.
    g_object_unref(pixbuf);
    g_bytes_unref(bytes);
  }

  overlay_ = window_area_new(at_edge<&GtkWindowHandle::on_area_allocated>, this);
  gtk_container_add(GTK_CONTAINER(overlay_), gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
  gtk_container_add(GTK_CONTAINER(window_), overlay_);
  gtk_widget_show_all(overlay_);

  // A close whose event fails is refused: the window stays.
  connect_at_edge<&GtkWindowHandle::on_delete, TRUE>(window_, "delete-event", this);
  connect_at_edge<&GtkWindowHandle::on_destroy>(window_, "destroy", this);
  // FALSE lets other handlers of the state event still see it.
  connect_at_edge<&GtkWindowHandle::on_state_changed, FALSE>(window_, "window-state-event", this);
  connect_at_edge<&GtkWindowHandle::on_child_position, FALSE>(overlay_, "get-child-position",
                                                              this);

  WebviewSpec main = spec.webview;
  main.label = spec.label;
  // The main webview carries the window's own label and gets no bounds.
  attach(GtkWebviewHandle::create(host_, std::move(main), label_, std::nullopt, false));

  // Shown last, so the first layout already has the main webview in the area.
  if (spec.visible) gtk_widget_show(window_);
}

void GtkWindowHandle::attach(const std::shared_ptr<GtkWebviewHandle>& webview) {
  // Stored before it joins the overlay, so on_child_position finds it when the overlay places it.
  webviews_.push_back(webview);
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay_), webview->widget());
  gtk_widget_show(webview->widget());
  webview->load_first_page();
}

void GtkWindowHandle::destroy() {
  if (window_) gtk_widget_destroy(window_);
}

Status GtkWindowHandle::alive_or_fail() const {
  if (window_) return {};
  return fail("window `" + label_ + "` is closed");
}

PhysicalSize GtkWindowHandle::physical_size() const {
  // The area the webviews share, as it is being laid out; before its first
  // layout, the size the window will have.
  GdkRectangle area = window_area_size(overlay_);
  int width = area.width, height = area.height;
  // An area of 0 × 0 before the first layout falls back to the window's size. At scale 2, 800 ×
  // 600 gives 1600 × 1200.
  if (width <= 0 || height <= 0) gtk_window_get_size(GTK_WINDOW(window_), &width, &height);
  auto scale = static_cast<std::uint32_t>(gtk_widget_get_scale_factor(window_));
  return {static_cast<std::uint32_t>(width) * scale, static_cast<std::uint32_t>(height) * scale};
}

Status GtkWindowHandle::show() { return while_open([this] { gtk_widget_show(window_); }); }

Status GtkWindowHandle::hide() { return while_open([this] { gtk_widget_hide(window_); }); }

Status GtkWindowHandle::close() {
  // Synchronously, and for hidden windows too: the close-requested event
  // decides, as for a user's close.
  return while_open(
      [this] { at_edge<&GtkWindowHandle::on_delete, TRUE>(window_, nullptr, this); });
}

Status GtkWindowHandle::set_focus() {
  // Focus only: a hidden window stays hidden, and a minimized one stays
  // minimized unless it is being brought back (a window manager activates a
  // minimized window by restoring it).
  return while_open([this] {
    GdkWindow* surface = gtk_widget_get_window(window_);
    if (!gtk_widget_get_visible(window_) || !surface) return;
    // unminimizing_ lets the focus through while a requested restore is still pending.
    if ((gdk_window_get_state(surface) & GDK_WINDOW_STATE_ICONIFIED) && !unminimizing_) return;
    gdk_window_focus(surface, focus_request_time(surface));
  });
}

Status GtkWindowHandle::unminimize() {
  return while_open([this] {
    GdkWindow* surface = gtk_widget_get_window(window_);
    // Set only when the window is minimized now; on_state_changed clears it when the window
    // manager changes that state.
    if (surface && (gdk_window_get_state(surface) & GDK_WINDOW_STATE_ICONIFIED))
      unminimizing_ = true;
    gtk_window_deiconify(GTK_WINDOW(window_));
  });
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
  // Calls the UI thread directly rather than through while_open, so a closed window still answers,
  // and after the UI thread stops the answer is empty.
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
    // Labels are unique across all windows and webviews, not only this window.
    if (host_.label_in_use(spec.webview.label))
      return fail("a webview with label `" + spec.webview.label + "` already exists");
    auto webview = GtkWebviewHandle::create(host_, std::move(spec.webview), label_, spec.bounds,
                                            spec.auto_resize);
    attach(webview);
    return std::shared_ptr<Webview>(webview);
  });
}

gboolean GtkWindowHandle::on_delete(GtkWidget*, GdkEvent*, GtkWindowHandle* self) {
  // Keeps the handle alive while the host's event handler may drop its own references.
  auto keep = self->shared_from_this();
  WindowEvent event{WindowEventKind::CloseRequested};
  self->host_.window_event(*self, event);
  // window_ is checked again because the event handler may already have destroyed the window.
  if (!event.close_prevented && self->window_) gtk_widget_destroy(self->window_);
  // TRUE always stops GTK's default close; the destroy above is the only way this path closes.
  return TRUE;
}

void GtkWindowHandle::on_destroy(GtkWidget*, GtkWindowHandle* self) {
  auto keep = self->shared_from_this();
  window_area_forget_owner(self->overlay_);
  g_signal_handlers_disconnect_by_data(self->window_, self);
  g_signal_handlers_disconnect_by_data(self->overlay_, self);
  // Nulling these makes alive() false and makes every while_open call fail from here on.
  self->window_ = nullptr;
  self->overlay_ = nullptr;
  // The window is forgotten first: whatever its event handler does, no
  // lookup finds it afterwards.
  self->host_.window_destroyed(*self);
  WindowEvent event{WindowEventKind::Destroyed};
  self->host_.window_event(*self, event);
}

gboolean GtkWindowHandle::on_state_changed(GtkWidget*, GdkEventWindowState* event,
                                           GtkWindowHandle* self) {
  // Any change to the minimized state, done or undone, ends a pending unminimize.
  if (event->changed_mask & GDK_WINDOW_STATE_ICONIFIED) self->unminimizing_ = false;
  return FALSE;
}

// Before the area places the webviews: bounds that the resize event sets
// apply to this layout.
void GtkWindowHandle::on_area_allocated(GtkWidget*, int, int, gpointer data) {
  auto* self = static_cast<GtkWindowHandle*>(data);
  auto size = self->physical_size();
  // Reports only real size changes: an allocation at the same physical size, 800 × 600 again,
  // raises no Resized.
  if (size.width == self->last_size_.width && size.height == self->last_size_.height) return;
  self->last_size_ = size;
  // Taken only when an event is raised, since the host's handler may drop the last reference.
  auto keep = self->shared_from_this();
  WindowEvent event{WindowEventKind::Resized, size};
  self->host_.window_event(*self, event);
}

gboolean GtkWindowHandle::on_child_position(GtkOverlay*, GtkWidget* child,
                                            GdkRectangle* allocation, GtkWindowHandle* self) {
  for (const auto& webview : self->webviews_) {
    // Skips dead webviews, so a widget still in the overlay but no longer alive goes to the next
    // handler.
    if (!webview->alive() || webview->widget() != child) continue;
    GdkRectangle area = window_area_size(self->overlay_);
    *allocation = webview->placement(area.width, area.height);
    return TRUE;
  }
  // FALSE leaves a child this window does not know to the overlay's default placement.
  return FALSE;
}

}  // namespace plenovar::shell::gtk
