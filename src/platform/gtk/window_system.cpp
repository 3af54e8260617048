#include "platform/gtk/window_system.h"

namespace platform::gtk {

// E_NOTIMPL: the X11 window manager has no such attribute.
std::int32_t LinuxWindowSystem::set_window_attribute(NativeHandle, std::uint32_t, std::int32_t) {
  return static_cast<std::int32_t>(0x80004001u);
}

// The loaded-module lookup of the accent call finds nothing here.
std::expected<void, std::string> LinuxWindowSystem::set_window_accent(NativeHandle, std::uint32_t, std::uint32_t) {
  return std::unexpected(std::string("load user32.dll failed"));
}

}  // namespace platform::gtk
