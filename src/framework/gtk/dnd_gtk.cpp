// Files dragged onto the main view reach the page as "ondri://drag-drop"
// events with their paths and the pointer position in physical pixels;
// WebKit's own handling (which would navigate to a dropped file) never runs.
#include <nlohmann/json.hpp>

#include "framework/gtk/app_impl.hpp"
#include "framework/links.hpp"

namespace ondri::framework {
namespace {

GdkAtom uri_list_atom() { return gdk_atom_intern_static_string("text/uri-list"); }

// GTK reports the pointer in logical units, so both coordinates are multiplied by the view's scale
// factor: x 100 at scale 2 goes out as 200. Without with_paths the page still gets a "paths"
// array, an empty one.
void emit_drag(GtkAppWindow& win, const char* type, bool with_paths) {
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(win.view_));
  nlohmann::json payload = {
      {"type", type},
      {"paths", with_paths ? nlohmann::json(win.drag_paths_) : nlohmann::json::array()},
      {"position", {{"x", win.drag_x_ * scale}, {"y", win.drag_y_ * scale}}}};
  // A path that is not valid UTF-8 would make the default dump throw; with "replace" the bad bytes
  // become U+FFFD.
  win.app().self.emit("ondri://drag-drop",
                      payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

// The first motion only asks for the dragged data, and on_data sends "enter" once it is there;
// later motions send "over". Returning TRUE accepts the position and ends the signal before
// WebKit's default handler.
gboolean on_motion(GtkWidget* widget, GdkDragContext* ctx, gint x, gint y, guint time,
                   gpointer user) {
  auto& win = *static_cast<GtkAppWindow*>(user);
  // The pointer is still over the view, so a leave that waits for its idle turn is cancelled.
  if (win.leave_source_) {
    g_source_remove(win.leave_source_);
    win.leave_source_ = 0;
  }
  win.drag_x_ = x;
  win.drag_y_ = y;
  if (!win.drag_have_data_) {
    // Set before the request, so that motions arriving ahead of the data do not ask again.
    if (!win.drag_inside_) {
      win.drag_inside_ = true;
      gtk_drag_get_data(widget, ctx, uri_list_atom(), time);
    }
  } else {
    emit_drag(win, "over", true);
  }
  gdk_drag_status(ctx, GDK_ACTION_COPY, time);
  return TRUE;
}

void on_leave(GtkWidget* widget, GdkDragContext*, guint, gpointer user) {
  auto& win = *static_cast<GtkAppWindow*>(user);
  // This signal has no return value to end it with, so the emission is stopped by name to keep
  // WebKit's handler out.
  g_signal_stop_emission_by_name(widget, "drag-leave");
  // GTK sends a leave right before a drop; wait a turn to tell them apart.
  if (win.leave_source_) g_source_remove(win.leave_source_);
  win.leave_source_ = g_idle_add(
      [](gpointer p) -> gboolean {
        auto& w = *static_cast<GtkAppWindow*>(p);
        w.leave_source_ = 0;
        // If on_drop ran in the meantime, the flags stay as they are, because on_data still needs
        // them and resets them itself.
        if (!w.drag_dropping_ && w.drag_inside_) emit_drag(w, "leave", false);
        if (!w.drag_dropping_) {
          w.drag_inside_ = false;
          w.drag_have_data_ = false;
          w.drag_paths_.clear();
        }
        return G_SOURCE_REMOVE;
      },
      &win);
}

gboolean on_drop(GtkWidget* widget, GdkDragContext* ctx, gint x, gint y, guint time,
                 gpointer user) {
  auto& win = *static_cast<GtkAppWindow*>(user);
  // Marks the next data as the drop's; the event is sent from on_data, which also finishes the
  // drag.
  win.drag_dropping_ = true;
  win.drag_x_ = x;
  win.drag_y_ = y;
  gtk_drag_get_data(widget, ctx, uri_list_atom(), time);
  return TRUE;
}

void on_data(GtkWidget* widget, GdkDragContext* ctx, gint x, gint y, GtkSelectionData* data, guint,
             guint time, gpointer user) {
  auto& win = *static_cast<GtkAppWindow*>(user);
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  const guchar* raw = gtk_selection_data_get_data(data);
  const gint len = gtk_selection_data_get_length(data);
  // Missing data has a null pointer or a length below one and is read as an empty list.
  std::string text = raw && len > 0 ? std::string(reinterpret_cast<const char*>(raw), len) : "";
  win.drag_paths_ = paths_from_uri_list(text);
  win.drag_x_ = x;
  win.drag_y_ = y;
  if (win.drag_dropping_) {
    emit_drag(win, "drop", true);
    // TRUE reports success, FALSE tells the source not to delete its files. The paths are cleared
    // only after emit_drag has read them.
    gtk_drag_finish(ctx, TRUE, FALSE, time);
    win.drag_dropping_ = false;
    win.drag_inside_ = false;
    win.drag_have_data_ = false;
    win.drag_paths_.clear();
    return;
  }
  if (!win.drag_have_data_) {
    win.drag_have_data_ = true;
    emit_drag(win, "enter", true);
  }
}

}  // namespace

void connect_drag_and_drop(GtkAppWindow& win) {
  GtkWidget* view = GTK_WIDGET(win.view_);
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_motion), &win);
  g_signal_connect(view, "drag-leave", G_CALLBACK(on_leave), &win);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drop), &win);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_data), &win);
}

}  // namespace ondri::framework
