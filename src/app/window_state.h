// The kept geometry of each window, ".window-state.json" in the per-user folder:
// size, position, maximised, decorations and full screen; never visibility.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <tuple>

#include "core/record.h"

namespace app {

struct WindowState {
  std::int32_t width = 0;  // logical pixels of the client area
  std::int32_t height = 0;
  std::int32_t x = 0;  // outer position in physical pixels
  std::int32_t y = 0;
  bool maximized = false;
  bool decorated = false;
  bool fullscreen = false;

  static constexpr std::string_view record_name = "WindowState";
  static constexpr auto fields() {
    return std::tuple{core::field("width", &WindowState::width),
                      core::field("height", &WindowState::height),
                      core::field("x", &WindowState::x),
                      core::field("y", &WindowState::y),
                      core::defaulted("maximized", &WindowState::maximized),
                      core::defaulted("decorated", &WindowState::decorated),
                      core::defaulted("fullscreen", &WindowState::fullscreen)};
  }
  bool operator==(const WindowState&) const = default;
};

using WindowStates = std::map<std::string, WindowState>;

// A rectangle on the screens, in the window system's logical pixels.
struct ScreenArea {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
};

// The height of the strip along the top of the undecorated window where the page
// draws its title bar, the only place the window can be grabbed and moved.
inline constexpr std::int32_t kTitleBarHeight = 40;

// Whether some monitor shows part of the title bar of a window placed at `window`
// (its outer area); a window restored where none does cannot be reached.
bool title_bar_on_a_monitor(const ScreenArea& window, std::span<const ScreenArea> monitors);

// A missing or unreadable file gives no states: windows open with their configured size.
WindowStates read_window_states(const std::filesystem::path& file);
// The file's text; an entry that cannot be read is left out.
WindowStates parse_window_states(std::string_view text);
std::string window_states_json(const WindowStates& states);
// Written through a temporary file, so a crash leaves the old file or the new one.
std::expected<void, std::string> write_window_states(const std::filesystem::path& file, const WindowStates& states);

}  // namespace app
