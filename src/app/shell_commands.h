// Bringing the window `main` before the user, and its material: the page's two
// window commands, the start-up watchdog and the second-launch callback.
#pragma once

#include <array>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "app/backdrop.h"
#include "command/command.h"
#include "platform/shell.h"

namespace app {

inline constexpr std::string_view kWindowStateFile = ".window-state.json";
inline constexpr std::chrono::seconds kWatchdogDelay{5};
// The calling-window failure of a caller that is not a window's web view.
inline constexpr std::string_view kNoCallingWindow = "the calling web view is not the web view of a window";

// Centres the window on its first run (no window-state file) or when it was never
// placed (x <= 0 and y <= 0), then shows and focuses it. Failed steps are ignored.
void show_main_window(platform::Shell& shell, const std::filesystem::path& config_dir);
// Sleeps `delay`, then shows `main` if it is still hidden; neither centres nor focuses.
void show_main_window_watchdog(platform::Shell& shell, std::chrono::milliseconds delay = kWatchdogDelay);
// A second launch: its arguments are ignored; `main` is unminimised, shown, focused.
void on_second_instance(platform::Shell& shell, const std::vector<std::string>& args, const std::string& cwd);

command::Reply show_main_window_command(command::CallContext& ctx);
command::Reply apply_window_glass_command(command::CallContext& ctx);

namespace arg = command::arg;

// clang-format off
inline constexpr std::array<command::Command, 2> kShellCommands{{
    {"show_main_window", command::Runs::at_once, &show_main_window_command, {}, command::answers<std::nullptr_t>},
    {"apply_window_glass", command::Runs::task, &apply_window_glass_command,
     {arg::boolean("enable"), arg::boolean("dark"), arg::optional_boolean("darkMaterial"),
      arg::optional_integer("backdrop"), arg::optional_boolean("skipAccent")},
     command::answers<GlassReport>},
}};
// clang-format on

}  // namespace app
