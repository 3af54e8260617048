#include "studio/run.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>

#include "app/app_state_builder.h"
#include "app/assets.h"
#include "app/command_table.h"
#include "app/config.h"
#include "app/shell_commands.h"
#include "core/task_pool.h"
#include "platform/gtk/gtk_desktop.h"
#include "platform/gtk/gtk_dialogs.h"
#include "platform/gtk/ipc_server.h"
#include "platform/gtk/main_thread.h"
#include "platform/gtk/main_window.h"
#include "platform/gtk/painting.h"
#include "platform/gtk/single_instance.h"
#include "platform/paths.h"
#include "store/migration.h"

namespace studio {
namespace {

[[noreturn]] void fatal(const char* message) {
  std::fprintf(stderr, "quillaro-studio: %s\n", message);
  std::fflush(stderr);
  std::_Exit(1);
}

constexpr std::size_t kContextStack = 8 * 1024 * 1024;

// Builds the context on a thread of its own with an 8 MiB stack and waits for it.
app::AppContext build_context_on_own_thread(const app::AssetTable& assets) {
  struct Job {
    const app::AssetTable* assets = nullptr;
    std::optional<app::AppContext> context;
    bool failed = false;
  };
  auto job = std::make_unique<Job>();
  job->assets = &assets;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStack);
  pthread_t thread;
  const int created = pthread_create(
      &thread, &attr,
      [](void* data) -> void* {
        auto* j = static_cast<Job*>(data);
        try {
          j->context.emplace(app::build_app_context(*j->assets));
        } catch (const std::exception&) {
          j->failed = true;
        }
        return nullptr;
      },
      job.get());
  pthread_attr_destroy(&attr);
  if (created != 0) fatal("unable to create thread with 8MiB stack");
  pthread_join(thread, nullptr);
  if (job->failed || !job->context) fatal("the generated context panicked during creation");
  return std::move(*job->context);
}

template <class F>
void spawn_detached(F&& fn) {
  try {
    std::thread(std::forward<F>(fn)).detach();
  } catch (const std::system_error&) {
    fatal("failed to spawn thread");
  }
}

platform::Launch this_launch(int argc, char** argv) {
  platform::Launch launch;
  for (int i = 0; i < argc; ++i) launch.args.emplace_back(argv[i]);
  std::error_code ec;
  launch.cwd = std::filesystem::current_path(ec).string();
  return launch;
}

}  // namespace

int run(const app::AssetTable& assets, const command::CommandTable& commands, int argc, char** argv) {
  // Every web view starts transparent (the variable is the other platform's spelling;
  // the GTK window sets its web view's background to match).
  if (setenv("WEBVIEW2_DEFAULT_BACKGROUND_COLOR", "00000000", 1) != 0) {
    fatal("failed to set environment variable WEBVIEW2_DEFAULT_BACKGROUND_COLOR=00000000");
  }
  platform::gtk::choose_painting();
  if (!platform::gtk::start_gtk("quillaro-studio", argc, argv)) {
    fatal("running the application failed: no display could be opened");
  }

  // The state and its HTTP client.
  auto state = app::build_app_state();

  // The single-instance guard first, so that a second launch ends here.
  const std::string identifier(app::kIdentifier);
  platform::gtk::SocketSingleInstance instance(platform::gtk::runtime_dir(identifier), identifier,
                                               this_launch(argc, argv));
  if (instance.role() == platform::SingleInstance::Role::handed_over) return 0;
  if (instance.role() == platform::SingleInstance::Role::unguarded) {
    std::fprintf(stderr, "quillaro-studio: starting without the single-instance guard: %s\n",
                 instance.reason().c_str());
  }

  // Without a home folder the program runs without a per-user folder: settings read
  // as defaults, writes answer with their texts, and no window geometry is kept.
  const auto user_dir = platform::user_config_dir(identifier);
  if (!user_dir) std::fprintf(stderr, "quillaro-studio: no per-user folder: %s\n", user_dir.error().c_str());
  const std::filesystem::path config_dir = user_dir.value_or(std::filesystem::path());
  const app::AppContext context = build_context_on_own_thread(assets);

  // The platform objects: the window, the services the commands reach, and the
  // server of the page's schemes, which hands each call to the command table.
  core::TaskPools pools;
  platform::gtk::MainWindow window(context,
                                   config_dir.empty() ? std::filesystem::path() : config_dir / app::kWindowStateFile);
  platform::gtk::GtkDialogs dialogs([&] { return window.toplevel(platform::kMainWindow); });
  platform::gtk::GtkDesktop desktop([&](const std::string& label) { return window.toplevel(label); });
  platform::Services services{dialogs, desktop, config_dir};
  platform::gtk::IpcServer server(context, commands, command::Runtime{*state, services, pools, &window}, window);
  instance.listen([&window](platform::Launch launch) { app::on_second_instance(window, launch.args, launch.cwd); });
  window.quit_on_signals();

  // The window, then the background threads, then the event loop.
  server.serve();
  window.create();
  spawn_detached([config_dir, &state] {
    store::migrate_history_at_start(config_dir, platform::executable_dir(), state->history_lock);
  });
  spawn_detached([&window] { app::show_main_window_watchdog(window); });
  platform::gtk::run_event_loop();

  // The window is gone: end now rather than wait up to minutes for a running
  // generation. Every file the commands write is replaced atomically, so a task
  // cut short leaves the old file; the kept geometry was written by quit().
  std::fflush(nullptr);
  std::_Exit(0);
}

}  // namespace studio
