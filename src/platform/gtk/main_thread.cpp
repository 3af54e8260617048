#include "platform/gtk/main_thread.h"

namespace platform::gtk {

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
