// The container of a window's webviews: an overlay whose layers are placed
// by the overlay's get-child-position.
//
// On each allocation it first tells its owner the size it was given, and
// only then places its children within that same size. Bounds that the
// owner sets in answer (the window's resize event lays its webviews out)
// therefore take effect in this allocation, the window's own frame, rather
// than at a later one.
#pragma once

#include <gtk/gtk.h>

namespace plenovar::shell::gtk {

// Called with the area and the new size (GTK's logical pixels) before any
// child is placed. It is called from a GTK virtual function: hand it over
// through at_edge (shell/gtk/callback_edge.h).
using AreaAllocated = void (*)(GtkWidget* area, int width, int height, gpointer owner);

GtkWidget* window_area_new(AreaAllocated allocated, gpointer owner);

// The size of the allocation being made, or of the last one; 0 x 0 before
// the first.
GdkRectangle window_area_size(GtkWidget* area);

// Whether the area is placing its children now: what changes meanwhile is
// used by this allocation, so no new one needs to be asked for.
bool window_area_allocating(GtkWidget* area);

// Stops the callbacks to the owner (which is going away).
void window_area_forget_owner(GtkWidget* area);

}  // namespace plenovar::shell::gtk
