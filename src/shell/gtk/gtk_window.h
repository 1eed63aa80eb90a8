// One top-level GtkWindow with its webviews: the main view and any child
// views, each a layer of the window's area (shell/gtk/window_area.h) placed
// by its own bounds.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include "shell/gtk/gtk_webview.h"
#include "shell/gtk/shell_host.h"
#include "shell/gtk/while_open.h"
#include "shell/shell.h"

namespace plenovar::shell::gtk {

class GtkWindowHandle : public Window, public std::enable_shared_from_this<GtkWindowHandle> {
 public:
  // UI thread.
  static std::shared_ptr<GtkWindowHandle> create(ShellHost& host, WindowSpec spec);
  ~GtkWindowHandle() override;

  std::string label() const override { return label_; }
  Status show() override;
  Status hide() override;
  Status close() override;
  Status set_focus() override;
  Status unminimize() override;
  Result<bool> is_visible() const override;
  Result<PhysicalSize> inner_size() const override;
  Result<double> scale_factor() const override;
  std::vector<std::shared_ptr<Webview>> webviews() const override;
  Result<std::shared_ptr<Webview>> add_child_webview(ChildWebviewSpec spec) override;

  // UI thread.
  bool alive() const { return window_ != nullptr; }
  const std::vector<std::shared_ptr<GtkWebviewHandle>>& webview_handles() const {
    return webviews_;
  }
  // Destroys the window without asking the close-requested event.
  void destroy();
  // Fails, naming the window, once its widget is gone.
  Status alive_or_fail() const;

 private:
  GtkWindowHandle(ShellHost& host, std::string label);
  void build(const WindowSpec& spec);
  // Runs a GTK operation on the UI thread while the window exists.
  template <class Operation>
  auto while_open(Operation operation) const {
    return call_while_open(host_.ui(), *this, std::move(operation));
  }
  PhysicalSize physical_size() const;
  void attach(const std::shared_ptr<GtkWebviewHandle>& webview);

  static gboolean on_delete(GtkWidget* widget, GdkEvent* event, GtkWindowHandle* self);
  static void on_destroy(GtkWidget* widget, GtkWindowHandle* self);
  static gboolean on_state_changed(GtkWidget* widget, GdkEventWindowState* event,
                                   GtkWindowHandle* self);
  static void on_area_allocated(GtkWidget* area, int width, int height, gpointer self);
  static gboolean on_child_position(GtkOverlay* overlay, GtkWidget* child,
                                    GdkRectangle* allocation, GtkWindowHandle* self);

  ShellHost& host_;
  std::string label_;
  GtkWidget* window_ = nullptr;
  GtkWidget* overlay_ = nullptr;
  std::vector<std::shared_ptr<GtkWebviewHandle>> webviews_;
  PhysicalSize last_size_{};
  // An unminimize was asked for and the window manager has not yet done it:
  // focusing the window then is part of bringing it back.
  bool unminimizing_ = false;
};

}  // namespace plenovar::shell::gtk
