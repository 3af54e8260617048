// The window manager's material calls, in the vocabulary of the system the program
// was designed for: a build number, the transparency setting, a native handle, a
// window attribute and the accent. The backdrop command (app/backdrop.h) is written
// against it; each system answers what it has.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

using NativeHandle = std::uintptr_t;

// Window attributes and their values.
inline constexpr std::uint32_t kAttributeSystemBackdropType = 38;
inline constexpr std::uint32_t kAttributeImmersiveDarkMode = 20;
inline constexpr std::int32_t kBackdropAcrylic = 3;
// Accent states.
inline constexpr std::uint32_t kAccentDisabled = 0;
inline constexpr std::uint32_t kAccentAcrylicBlur = 4;

class WindowSystem {
 public:
  virtual ~WindowSystem() = default;
  // The operating system's build number, 0 when it cannot be read.
  virtual std::uint32_t build_number() = 0;
  // The user's transparency-effects setting, nullopt when it cannot be read.
  virtual std::optional<bool> transparency_setting() = 0;
  virtual std::expected<NativeHandle, std::string> native_handle(std::string_view window_label) = 0;
  // Sets a 4-byte window attribute; answers the call's result code (0 is success).
  virtual std::int32_t set_window_attribute(NativeHandle window, std::uint32_t attribute, std::int32_t value) = 0;
  virtual std::expected<void, std::string> set_window_accent(NativeHandle window, std::uint32_t state,
                                                             std::uint32_t tint) = 0;
};

}  // namespace platform
