// The window system of Linux as the backdrop command sees it: no build number, no
// readable transparency setting, no attribute or accent call. The handle is the
// window's GDK window, looked up by the shell.
#pragma once

#include <functional>

#include "platform/window_system.h"

namespace platform::gtk {

class LinuxWindowSystem : public WindowSystem {
 public:
  using HandleLookup = std::function<std::expected<NativeHandle, std::string>(std::string_view label)>;
  explicit LinuxWindowSystem(HandleLookup lookup) : lookup_(std::move(lookup)) {}
  std::uint32_t build_number() override { return 0; }
  std::optional<bool> transparency_setting() override { return std::nullopt; }
  std::expected<NativeHandle, std::string> native_handle(std::string_view label) override { return lookup_(label); }
  std::int32_t set_window_attribute(NativeHandle window, std::uint32_t attribute, std::int32_t value) override;
  std::expected<void, std::string> set_window_accent(NativeHandle window, std::uint32_t state,
                                                     std::uint32_t tint) override;

 private:
  HandleLookup lookup_;
};

}  // namespace platform::gtk
