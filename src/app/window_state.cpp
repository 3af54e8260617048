/*
 * Turns window geometry into JSON text and back, and tests whether a restored window can still be
 * grabbed. Reading is lenient, down to single entries, while writing reports its failure to the
 * caller.
 */
#include "app/window_state.h"

#include <algorithm>
#include <system_error>

#include "core/files.h"

namespace app {

WindowStates read_window_states(const std::filesystem::path& file) {
  // A file that cannot be read keeps no window's place.
  auto text = core::read_whole_file(file);
  if (!text) return {};
  return parse_window_states(*text);
}

WindowStates parse_window_states(std::string_view text) {
  WindowStates states;
  auto doc = core::json::parse(text);
  if (!doc || !doc->is_object()) return states;
  for (const auto& [label, value] : doc->members) {
    // read_value gives something truthy on failure, hence the negation; a bad entry does not
    // affect the others.
    WindowState state;
    // A window whose entry cannot be read opens as if it had none.
    if (!core::read_value(value, state)) states[label] = state;
  }
  return states;
}

bool title_bar_on_a_monitor(const ScreenArea& window, std::span<const ScreenArea> monitors) {
  // Widened to 64 bits, because x plus width taken from a file can exceed 32.
  const std::int64_t left = window.x, top = window.y;
  const std::int64_t right = left + window.width, bottom = top + std::min(window.height, kTitleBarHeight);
  return std::ranges::any_of(monitors, [&](const ScreenArea& m) {
    // Strict comparison, so touching edges do not count. On a 1080-high monitor at y = 0, a tall
    // window at y = 1070 shows ten rows of its title bar and passes; at 1080 it fails.
    return std::max<std::int64_t>(left, m.x) < std::min<std::int64_t>(right, std::int64_t{m.x} + m.width) &&
           std::max<std::int64_t>(top, m.y) < std::min<std::int64_t>(bottom, std::int64_t{m.y} + m.height);
  });
}

std::string window_states_json(const WindowStates& states) {
  core::json::Writer w;
  w.begin_object();
  for (const auto& [label, state] : states) {
    w.key(label);
    core::write_value(w, state);
  }
  w.end_object();
  return w.take();
}

std::expected<void, std::string> write_window_states(const std::filesystem::path& file, const WindowStates& states) {
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  if (ec) return std::unexpected(ec.message());
  return core::replace_file_atomically(file, window_states_json(states));
}

}  // namespace app
