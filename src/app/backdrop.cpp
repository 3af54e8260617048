/*
 * Tries the acrylic system backdrop first and falls back to a tinted accent when that call fails,
 * recording the outcome in a report. Requests that cannot or should not go on leave early with a
 * reason. A backdrop named by the caller is set last, over whatever the earlier steps chose.
 */
#include "app/backdrop.h"

#include <fmt/format.h>

namespace app {

using platform::kAccentAcrylicBlur;
using platform::kAccentDisabled;
using platform::kAttributeImmersiveDarkMode;
using platform::kAttributeSystemBackdropType;
using platform::kBackdropAcrylic;

GlassReport apply_window_glass(platform::WindowSystem& system, std::string_view window_label,
                               const GlassRequest& request) {
  GlassReport report;
  // Read before any early return, so that every report carries both values.
  report.build = system.build_number();
  report.transparency = system.transparency_setting();

  auto handle = system.native_handle(window_label);
  if (!handle) {
    report.reason = "hwnd unavailable: " + handle.error();
    return report;
  }
  const platform::NativeHandle window = *handle;

  // A request with a backdrop goes on even when enable is false.
  if (!request.backdrop && !request.enable) {
    (void)system.set_window_accent(window, kAccentDisabled, 0);
    report.reason = "disabled by caller (material cleared)";
    return report;
  }
  if (report.build < kSystemBackdropBuild) {
    report.reason = fmt::format("needs Windows 11 (build >= 22000), this is {}", report.build);
    return report;
  }
  // An unreadable setting counts as on.
  if (report.transparency == false) {
    report.reason = "system transparency effects are OFF";
    return report;
  }

  const std::uint32_t tint = request.dark ? kTintDark : kTintLight;
  // Zero means success, and this result alone picks the branch below; that of the dark mode
  // attribute is ignored.
  const std::int32_t rc = system.set_window_attribute(window, kAttributeSystemBackdropType, kBackdropAcrylic);
  (void)system.set_window_attribute(window, kAttributeImmersiveDarkMode, request.dark ? 1 : 0);

  // An accent left by an earlier call's fallback would otherwise stay under the new backdrop.
  if (rc == 0) {
    (void)system.set_window_accent(window, kAccentDisabled, 0);
    report.applied = true;
    report.tint = fmt::format("system-backdrop=Acrylic(3) dark_material={}", request.dark);
    report.reason = "official DWMWA_SYSTEMBACKDROP_TYPE=3 applied, accent cleared";
  } else if (request.skip_accent) {
    (void)system.set_window_accent(window, kAccentDisabled, 0);
    report.applied = true;
    report.tint = "(none)";
    report.reason = fmt::format("system backdrop failed rc={}; accent cleared", rc);
  } else if (auto accent = system.set_window_accent(window, kAccentAcrylicBlur, tint)) {
    report.applied = true;
    report.tint = fmt::format("fallback-accent 0x{:08X}", tint);
    report.reason = fmt::format("system backdrop unsupported rc={}, fell back to accent", rc);
  } else {
    // The accent declared in the condition above is still in scope here and holds the error.
    report.reason = accent.error();
  }

  if (request.backdrop) {
    const std::int32_t rc2 = system.set_window_attribute(window, kAttributeSystemBackdropType, *request.backdrop);
    // The earlier reason is kept behind the new one, as in "backdrop=2 rc=0 | ...". A failure here
    // shows only in this text, since applied keeps its value.
    report.reason = fmt::format("backdrop={} rc={} | {}", *request.backdrop, rc2, report.reason);
  }
  return report;
}

}  // namespace app
