#include "platform/gtk/main_thread.h"

#include <gtk/gtk.h>

namespace platform::gtk {

bool start_gtk(const char* program_name, int& argc, char**& argv) {
  g_set_prgname(program_name);
  return gtk_init_check(&argc, &argv);
}

void run_event_loop() { gtk_main(); }

void post_to_main(std::function<void()> fn) {
  auto* job = new std::function<void()>(std::move(fn));
  // An idle source always runs on the thread that runs the default main loop.
  g_idle_add_full(
      G_PRIORITY_HIGH_IDLE,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      job, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace platform::gtk
