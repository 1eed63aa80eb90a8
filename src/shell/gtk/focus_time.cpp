/*
 * Gives a focus request the X11 server's current time, or GDK_CURRENT_TIME on other windowing
 * systems.
 */
#include "shell/gtk/focus_time.h"

#include <gdk/gdkx.h>

namespace plenovar::shell::gtk {

guint32 focus_request_time(GdkWindow* window) {
  if (GDK_IS_X11_WINDOW(window)) return gdk_x11_get_server_time(window);
  return GDK_CURRENT_TIME;
}

}  // namespace plenovar::shell::gtk
