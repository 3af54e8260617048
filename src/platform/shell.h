// The windows as the commands see them: found by label, with the few operations
// the presentation commands use. Every operation may be called from any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace platform {

class WindowSystem;

// The program's one window.
inline constexpr std::string_view kMainWindow = "main";

struct WindowPosition {
  std::int32_t x = 0;  // physical pixels
  std::int32_t y = 0;
};

class Shell {
 public:
  virtual ~Shell() = default;
  virtual bool has_window(std::string_view label) = 0;
  virtual std::expected<WindowPosition, std::string> outer_position(std::string_view label) = 0;
  virtual std::expected<bool, std::string> is_visible(std::string_view label) = 0;
  virtual std::expected<void, std::string> center(std::string_view label) = 0;
  virtual std::expected<void, std::string> show(std::string_view label) = 0;
  virtual std::expected<void, std::string> unminimize(std::string_view label) = 0;
  virtual std::expected<void, std::string> set_focus(std::string_view label) = 0;
  // The window manager's material calls, for the backdrop command.
  virtual WindowSystem& window_system() = 0;
};

}  // namespace platform
