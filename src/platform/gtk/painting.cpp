/*
 * Gathers what the system says about GL into a GlSetup, lets painting_for judge that struct
 * without touching the system, and records a CPU verdict in the process environment, which child
 * processes inherit.
 */
#include "platform/gtk/painting.h"

#include <array>
#include <cstdlib>
#include <string_view>
#include <system_error>

#include "core/ascii.h"

namespace platform::gtk {
namespace {

constexpr const char* kCpuRendering = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";
constexpr std::array<std::string_view, 3> kSoftwareDrivers = {"llvmpipe", "softpipe", "swr"};
// The values Mesa reads as true; anything else leaves hardware rendering on.
constexpr std::array<std::string_view, 4> kMesaTrue = {"1", "true", "y", "yes"};

std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace

// One sign of software GL is enough: with a render node present, "TRUE" in always_software still
// gives cpu. The driver name, unlike that value, must match in exact case.
Painting painting_for(const GlSetup& setup) {
  bool software = !setup.render_node;
  for (auto value : kMesaTrue) software = software || core::equal_ignoring_ascii_case(setup.always_software, value);
  for (auto driver : kSoftwareDrivers) software = software || setup.gallium_driver == driver;
  return software ? Painting::cpu : Painting::gpu;
}

GlSetup gl_setup(const std::filesystem::path& dri) {
  GlSetup setup;
  std::error_code ec;
  // A missing or unreadable folder sets ec, so the loop ends and render_node stays false, which
  // means CPU painting.
  for (std::filesystem::directory_iterator it(dri, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().starts_with("renderD")) setup.render_node = true;
  }
  setup.always_software = variable("LIBGL_ALWAYS_SOFTWARE");
  setup.gallium_driver = variable("GALLIUM_DRIVER");
  return setup;
}

void choose_painting() {
  // Presence alone counts, so even an empty value is left as the user set it.
  if (std::getenv(kCpuRendering)) return;
  if (painting_for(gl_setup()) == Painting::cpu) ::setenv(kCpuRendering, "1", 0);
}

}  // namespace platform::gtk
