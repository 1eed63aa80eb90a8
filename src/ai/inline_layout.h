// Where the inline AI panel and the cloud page sit in the window "cloud".
#pragma once

#include <string_view>

#include "platform/result.h"
#include "shell/shell.h"

namespace plenovar {

inline constexpr std::string_view kPoisonedLock = "poisoned lock: another task failed inside";

inline constexpr double kMinPanelWidth = 320.0;
inline constexpr double kMaxPanelWidth = 1600.0;
// What an open panel leaves the cloud page when the window is wide enough.
inline constexpr double kCloudPageReserve = 400.0;

// The width to store for a width asked for.
double stored_panel_width(double asked);

// The panel width G for a window W logical pixels wide; 0 when closed.
double panel_width(double window_width, bool open, double stored_width);

struct InlineLayout {
  shell::LogicalRect cloud;
  shell::LogicalRect panel;
};

// Both views' bounds for a window of W x H logical pixels.
InlineLayout inline_layout(double window_width, double window_height, bool open,
                           double stored_width);

// Places the cloud page and the panel from the states as they are now.
Status layout_inline_panel(shell::App& app);

}  // namespace plenovar
