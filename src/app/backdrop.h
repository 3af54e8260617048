// The window material: the page asks for a translucent backdrop and gets a report
// of what was done and why. The algorithm is written against WindowSystem so that
// every branch runs here; Linux answers what it can read (no build number, no
// transparency setting) and the fake scripts the rest.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "core/record.h"

namespace app {

inline constexpr std::uint32_t kSystemBackdropBuild = 22000;
inline constexpr std::uint32_t kAttributeSystemBackdropType = 38;
inline constexpr std::uint32_t kAttributeImmersiveDarkMode = 20;
inline constexpr std::int32_t kBackdropAcrylic = 3;
inline constexpr std::uint32_t kAccentDisabled = 0;
inline constexpr std::uint32_t kAccentAcrylicBlur = 4;
inline constexpr std::uint32_t kTintDark = 0x59101010;
inline constexpr std::uint32_t kTintLight = 0x99FFFFFF;

using NativeHandle = std::uintptr_t;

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

struct GlassRequest {
  bool enable = false;
  bool dark = false;
  std::optional<bool> dark_material;  // read, without effect: the dark attribute follows `dark`
  std::optional<std::int32_t> backdrop;
  bool skip_accent = false;
};

struct GlassReport {
  bool applied = false;
  std::uint32_t build = 0;
  std::optional<bool> transparency;
  std::string tint;
  std::string reason;

  static constexpr std::string_view record_name = "GlassReport";
  static constexpr auto fields() {
    return std::tuple{core::field("applied", &GlassReport::applied), core::field("build", &GlassReport::build),
                      core::field("transparency", &GlassReport::transparency), core::field("tint", &GlassReport::tint),
                      core::field("reason", &GlassReport::reason)};
  }
};

GlassReport apply_window_glass(WindowSystem& system, std::string_view window_label, const GlassRequest& request);

// Linux: no build number, no readable transparency setting, no accent call. The
// handle is the window's X11 id when the shell can give one.
class LinuxWindowSystem : public WindowSystem {
 public:
  using HandleLookup = std::expected<NativeHandle, std::string> (*)(void* context, std::string_view label);
  LinuxWindowSystem(HandleLookup lookup, void* context) : lookup_(lookup), context_(context) {}
  std::uint32_t build_number() override { return 0; }
  std::optional<bool> transparency_setting() override { return std::nullopt; }
  std::expected<NativeHandle, std::string> native_handle(std::string_view label) override;
  std::int32_t set_window_attribute(NativeHandle window, std::uint32_t attribute, std::int32_t value) override;
  std::expected<void, std::string> set_window_accent(NativeHandle window, std::uint32_t state,
                                                     std::uint32_t tint) override;

 private:
  HandleLookup lookup_;
  void* context_;
};

}  // namespace app
