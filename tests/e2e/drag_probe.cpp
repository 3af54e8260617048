// A real window that drags a file out through the desktop service, as a task
// command does: the press starts start_file_drag from a worker thread. Prints
// what GTK reports ("started", "drag-begin", "drag-failed <reason>", "drag-end")
// for window_test.sh to read.
//   e2e-drag-probe <file>
#include <gtk/gtk.h>

#include <cstdio>
#include <filesystem>
#include <thread>

#include "platform/gtk/gtk_desktop.h"

namespace {

GtkWidget* window = nullptr;
std::filesystem::path file;

void say(const char* text) {
  std::printf("%s\n", text);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc < 2) return 2;
  file = argv[1];
  static platform::gtk::GtkDesktop desktop([](const std::string& label) { return label == "main" ? window : nullptr; });
  window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "drag probe");
  gtk_window_set_default_size(GTK_WINDOW(window), 400, 300);
  // A press, or a key with no button held, asks for the drag.
  gtk_widget_add_events(window, GDK_BUTTON_PRESS_MASK | GDK_KEY_PRESS_MASK);
  auto request_drag = +[](GtkWidget*, GdkEvent*, gpointer) -> gboolean {
    std::thread([] {
      auto started = desktop.start_file_drag("main", file);
      say(started ? "started" : ("refused: " + started.error()).c_str());
    }).detach();
    return TRUE;
  };
  g_signal_connect(window, "button-press-event", G_CALLBACK(request_drag), nullptr);
  g_signal_connect(window, "key-press-event", G_CALLBACK(request_drag), nullptr);
  g_signal_connect(window, "drag-begin", G_CALLBACK(+[](GtkWidget*, GdkDragContext*, gpointer) { say("drag-begin"); }),
                   nullptr);
  g_signal_connect(window, "drag-failed",
                   G_CALLBACK(+[](GtkWidget*, GdkDragContext*, GtkDragResult result, gpointer) -> gboolean {
                     say(result == GTK_DRAG_RESULT_USER_CANCELLED ? "drag-failed user-cancelled" : "drag-failed other");
                     return FALSE;
                   }),
                   nullptr);
  g_signal_connect(window, "drag-end", G_CALLBACK(+[](GtkWidget*, GdkDragContext*, gpointer) { say("drag-end"); }),
                   nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show(window);
  say("ready");
  gtk_main();
  return 0;
}
