/*
 * A GtkOverlay subtype whose size_allocate override stores the new allocation, calls the owner's
 * callback with its width and height, and only then chains to the overlay's own allocation that
 * places the children. window_area_new sets the callback and owner, and window_area_forget_owner
 * clears both so later allocations call nothing.
 */
#include "shell/gtk/window_area.h"

namespace plenovar::shell::gtk {

namespace {

struct WindowArea {
  GtkOverlay parent;
  AreaAllocated allocated;
  gpointer owner;
  GdkRectangle size;
  gboolean allocating;
};

struct WindowAreaClass {
  GtkOverlayClass parent_class;
};

G_DEFINE_TYPE(WindowArea, plenovar_window_area, GTK_TYPE_OVERLAY)

WindowArea* area_of(GtkWidget* widget) {
  return G_TYPE_CHECK_INSTANCE_CAST(widget, plenovar_window_area_get_type(), WindowArea);
}

void allocate(GtkWidget* widget, GtkAllocation* allocation) {
  WindowArea* area = area_of(widget);
  // Stored before the callback, so that window_area_size asked from within it already answers the
  // new size.
  area->size = *allocation;
  // Stays true through both the callback and the children's placement, so window_area_allocating
  // reports true during either.
  area->allocating = TRUE;
  if (area->allocated) area->allocated(widget, allocation->width, allocation->height, area->owner);
  GTK_WIDGET_CLASS(plenovar_window_area_parent_class)->size_allocate(widget, allocation);
  area->allocating = FALSE;
}

void plenovar_window_area_class_init(WindowAreaClass* area_class) {
  GTK_WIDGET_CLASS(area_class)->size_allocate = allocate;
}

void plenovar_window_area_init(WindowArea*) {}

}  // namespace

GtkWidget* window_area_new(AreaAllocated allocated, gpointer owner) {
  auto* widget = GTK_WIDGET(g_object_new(plenovar_window_area_get_type(), nullptr));
  WindowArea* area = area_of(widget);
  area->allocated = allocated;
  area->owner = owner;
  return widget;
}

GdkRectangle window_area_size(GtkWidget* area) { return area_of(area)->size; }

bool window_area_allocating(GtkWidget* area) { return area_of(area)->allocating != FALSE; }

void window_area_forget_owner(GtkWidget* area) {
  area_of(area)->allocated = nullptr;
  area_of(area)->owner = nullptr;
}

}  // namespace plenovar::shell::gtk
