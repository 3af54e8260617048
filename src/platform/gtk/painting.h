// How the web process paints its layers. WebKit paints them with Skia's GPU backend by
// default; where the only GL is Mesa's software rasterizer, that backend runs on an
// emulated GPU: every program is compiled through LLVM, and every tile, gradient and
// glyph atlas is a texture kept in the web process. Skia's CPU backend paints the same
// tiles directly, in less memory and less time, so the program asks for it there.
#pragma once

#include <filesystem>
#include <string>

namespace platform::gtk {

enum class Painting { gpu, cpu };

// What decides it: whether the machine has a GPU render node, and Mesa's variables
// that force software rendering.
struct GlSetup {
  bool render_node = false;
  std::string always_software;  // LIBGL_ALWAYS_SOFTWARE
  std::string gallium_driver;   // GALLIUM_DRIVER
};

Painting painting_for(const GlSetup& setup);

// This machine's setup: a render node in `dri` (renderD<n>) and the variables.
GlSetup gl_setup(const std::filesystem::path& dri = "/dev/dri");

// Before the first web view: paints on the CPU where GL is software, unless the user
// already chose with WebKit's own variable.
void choose_painting();

}  // namespace platform::gtk
