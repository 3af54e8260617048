#include "app/window_state.h"

#include <fstream>
#include <sstream>
#include <system_error>

#include "core/files.h"

namespace app {

WindowStates read_window_states(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  std::stringstream text;
  text << in.rdbuf();
  return parse_window_states(text.str());
}

WindowStates parse_window_states(std::string_view text) {
  WindowStates states;
  auto doc = core::json::parse(text);
  if (!doc || !doc->is_object()) return states;
  for (const auto& [label, value] : doc->members) {
    WindowState state;
    // A window whose entry cannot be read opens as if it had none.
    if (!core::read_value(value, state)) states[label] = state;
  }
  return states;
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
