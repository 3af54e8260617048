// A window that takes file drops as another program would: it accepts text/uri-list
// (copy) and prints "ready" once shown, "over" when a drag first moves over it, then
// "uri <uri>" for each file dropped on it.
//   e2e-drop-target <x> <y>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>

namespace {

void say(const char* prefix, const char* text) {
  std::printf("%s%s\n", prefix, text);
  std::fflush(stdout);
}

void received(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint, guint time, gpointer) {
  gchar** uris = gtk_selection_data_get_uris(data);
  for (gchar** u = uris; u && *u; ++u) say("uri ", *u);
  if (!uris) say("no uris", "");
  g_strfreev(uris);
  gtk_drag_finish(context, uris != nullptr, FALSE, time);
}

gboolean motion(GtkWidget*, GdkDragContext*, gint, gint, guint, gpointer) {
  static bool said = false;
  if (!said) say("over", "");
  said = true;
  return FALSE;  // the default handling answers the drag
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc < 3) return 2;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "drop target");
  gtk_window_set_default_size(GTK_WINDOW(window), 300, 300);
  gtk_window_move(GTK_WINDOW(window), std::atoi(argv[1]), std::atoi(argv[2]));
  gtk_drag_dest_set(window, GTK_DEST_DEFAULT_ALL, nullptr, 0, GDK_ACTION_COPY);
  gtk_drag_dest_add_uri_targets(window);
  g_signal_connect(window, "drag-motion", G_CALLBACK(motion), nullptr);
  g_signal_connect(window, "drag-data-received", G_CALLBACK(received), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show(window);
  say("ready", "");
  gtk_main();
  return 0;
}
