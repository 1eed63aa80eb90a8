// The time a focus request carries.
#pragma once

#include <gdk/gdk.h>

namespace plenovar::shell::gtk {

// The window manager weighs a focus request's time against the user's last
// input; one without a time may be taken for focus stealing and ignored. On
// X11 that is the server's time now. (Its own file: the X11 headers define
// names, such as Status, that clash with ours.)
guint32 focus_request_time(GdkWindow* window);

}  // namespace plenovar::shell::gtk
