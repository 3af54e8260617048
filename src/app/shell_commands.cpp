/*
 * Brings the main window to the front at start-up, from the watchdog and on a second launch, and
 * serves the page's two window commands. Each path first checks that its window exists, since it
 * may already be gone.
 */
#include "app/shell_commands.h"

#include <system_error>
#include <thread>

#include "app/backdrop.h"

namespace app {

using platform::kMainWindow;

void show_main_window(platform::Shell& shell, const std::filesystem::path& config_dir) {
  if (!shell.has_window(kMainWindow)) return;
  bool centre = false;
  // An empty folder path skips the first-run test, leaving the position alone to decide.
  if (!config_dir.empty()) {
    std::error_code ec;
    const auto status = std::filesystem::status(config_dir / kWindowStateFile, ec);
    if (ec || !std::filesystem::exists(status)) centre = true;
  }
  // Both coordinates must be at or below zero: a window at (-1200, 100), on a screen to the left,
  // keeps its place.
  if (auto pos = shell.outer_position(kMainWindow); pos && pos->x <= 0 && pos->y <= 0) centre = true;
  // Centred before it is shown, so the user does not see it jump.
  if (centre) (void)shell.center(kMainWindow);
  (void)shell.show(kMainWindow);
  (void)shell.set_focus(kMainWindow);
}

void show_main_window_watchdog(platform::Shell& shell, std::chrono::milliseconds delay) {
  // Blocks the calling thread for the whole delay, so it must not run on the thread that serves
  // the window.
  std::this_thread::sleep_for(delay);
  if (!shell.has_window(kMainWindow)) return;
  // If visibility cannot be determined, the window is left alone.
  if (auto visible = shell.is_visible(kMainWindow); visible && !*visible) (void)shell.show(kMainWindow);
}

void on_second_instance(platform::Shell& shell, const std::vector<std::string>&, const std::string&) {
  if (!shell.has_window(kMainWindow)) return;
  (void)shell.unminimize(kMainWindow);
  (void)shell.show(kMainWindow);
  (void)shell.set_focus(kMainWindow);
}

command::Reply show_main_window_command(command::CallContext& ctx) {
  if (ctx.shell) show_main_window(*ctx.shell, ctx.services.config_dir);
  return command::Reply::null();
}

command::Reply apply_window_glass_command(command::CallContext& ctx) {
  if (!ctx.shell || !ctx.shell->has_window(ctx.window_label)) return command::Reply::error(kNoCallingWindow);
  QUILLARO_ARG(enable, ctx.args.boolean("enable"));
  QUILLARO_ARG(dark, ctx.args.boolean("dark"));
  QUILLARO_ARG(dark_material, ctx.args.optional_boolean("darkMaterial"));
  QUILLARO_ARG(backdrop, ctx.args.optional_integer("backdrop"));
  QUILLARO_ARG(skip_accent, ctx.args.optional_boolean("skipAccent"));
  const GlassRequest request{enable, dark, dark_material, backdrop, skip_accent.value_or(false)};
  return command::Reply::value(apply_window_glass(ctx.shell->window_system(), ctx.window_label, request));
}

}  // namespace app
