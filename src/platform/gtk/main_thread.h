// The main thread: GTK's start, its event loop, and running GTK work there from any
// thread, waiting for its result.
#pragma once

#include <glib.h>

#include <functional>
#include <future>
#include <type_traits>

namespace platform::gtk {

// Main thread: names the program and starts GTK on the display; false when no
// display could be opened.
bool start_gtk(const char* program_name, int& argc, char**& argv);

// Main thread: runs the event loop until the program quits.
void run_event_loop();

// Queues `fn` on the main loop without waiting.
void post_to_main(std::function<void()> fn);

// Runs `fn` on the main thread and returns its result: at once when called there.
template <class F>
auto on_main_thread(F&& fn) -> std::invoke_result_t<F> {
  using R = std::invoke_result_t<F>;
  if (g_main_context_is_owner(g_main_context_default())) return fn();
  std::packaged_task<R()> task(std::forward<F>(fn));
  auto result = task.get_future();
  post_to_main([&task] { task(); });
  return result.get();
}

}  // namespace platform::gtk
