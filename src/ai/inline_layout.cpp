/*
 * Splits the window "cloud" between the cloud page on the left and the inline panel on the right.
 * panel_width clamps the stored width against the window, inline_layout turns it into two
 * rectangles, and layout_inline_panel reads the window size, its scale and the open and width
 * states, then applies the result to both views.
 */
#include "ai/inline_layout.h"

#include <algorithm>
#include <cmath>

#include "app/managed_states.h"

namespace plenovar {

double stored_panel_width(double asked) {
  // Clamps into 320..1600: 100 becomes 320, 2000 becomes 1600.
  return std::min(std::max(asked, kMinPanelWidth), kMaxPanelWidth);
}

double panel_width(double window_width, bool open, double stored_width) {
  if (!open) return 0.0;
  // fmax/fmin take the other operand when one is NaN, which is the rule here.
  double widest = std::fmax(window_width - kCloudPageReserve, kMinPanelWidth);
  // Example W=1000, stored 800: widest=600, G=600. W=500: widest=320, G=320. W=200: G=200, so the
  // panel fills the window.
  double kept = std::fmin(std::fmax(stored_width, kMinPanelWidth), widest);
  return std::fmin(kept, window_width);
}

InlineLayout inline_layout(double window_width, double window_height, bool open,
                           double stored_width) {
  double g = panel_width(window_width, open, stored_width);
  return {
      .cloud = {0.0, 0.0, window_width - g, window_height},
      .panel = {window_width - g, 0.0, std::max(g, 1.0), window_height},
  };
}

Status layout_inline_panel(shell::App& app) {
  auto cloud_window = app.get_window("cloud");
  if (!cloud_window) return fail("本体を開いてください");
  auto inner = cloud_window->inner_size();
  if (!inner) return fail(inner.error());
  auto scale = cloud_window->scale_factor();
  if (!scale) return fail(scale.error());
  // A shell that reports no usable scale is taken at face value (1.0) rather
  // than spreading NaN or infinite bounds into the views.
  double factor = std::isfinite(*scale) && *scale > 0 ? *scale : 1.0;
  // Physical pixels divided by the scale give logical pixels.
  double width = inner->width / factor;
  double height = inner->height / factor;

  bool open = false;
  {
    // The open lock is released before the width lock is taken, and the width lock is taken only
    // when the panel is open.
    auto guard = app.state<InlineOpen>().open.lock();
    if (guard.poisoned()) return fail(std::string(kPoisonedLock));
    open = *guard;
  }
  double stored = 0.0;
  if (open) {
    auto guard = app.state<InlineWidth>().width.lock();
    if (guard.poisoned()) return fail(std::string(kPoisonedLock));
    stored = *guard;
  }
  auto layout = inline_layout(width, height, open, stored);

  if (auto cloud_page = app.get_webview("cloud")) {
    // Auto-resize is turned off first so it does not override the bounds set next.
    if (auto off = cloud_page->set_auto_resize(false); !off) return off;
    if (auto placed = cloud_page->set_bounds(layout.cloud); !placed) return placed;
  }
  auto panel = app.get_webview("ai-inline");
  // With no panel yet, success once the cloud page is placed.
  if (!panel) return {};
  if (auto placed = panel->set_bounds(layout.panel); !placed) return placed;
  return open ? panel->show() : panel->hide();
}

}  // namespace plenovar
