// The window material: the page asks for a translucent backdrop and gets a report
// of what was done and why. The algorithm is written against platform::WindowSystem
// so that every branch runs here; Linux answers what it can read (no build number,
// no transparency setting) and the fake scripts the rest.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "core/record.h"
#include "platform/window_system.h"

namespace app {

inline constexpr std::uint32_t kSystemBackdropBuild = 22000;
inline constexpr std::uint32_t kTintDark = 0x59101010;
inline constexpr std::uint32_t kTintLight = 0x99FFFFFF;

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

GlassReport apply_window_glass(platform::WindowSystem& system, std::string_view window_label,
                               const GlassRequest& request);

}  // namespace app
