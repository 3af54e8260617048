/*
 * Checks the choice between GPU and CPU painting in two halves: painting_for decides from a
 * filled-in GlSetup alone, and gl_setup finds out whether a given folder holds a render node. The
 * folder is an argument, so no real device is needed.
 */
#include "platform/gtk/painting.h"

#include <gtest/gtest.h>

#include "support/command_harness.h"

namespace platform::gtk {
namespace {

TEST(Painting, CpuWhereGlIsSoftware) {
  struct Case {
    const char* name;
    GlSetup setup;
    Painting expected;
  };
  // Any one sign of software GL is enough for the CPU, even with a render node present. A value or
  // driver that is not recognised as software leaves the GPU.
  const Case cases[] = {
      {"a GPU", {true, "", ""}, Painting::gpu},
      {"no render node", {false, "", ""}, Painting::cpu},
      {"software forced", {true, "1", ""}, Painting::cpu},
      {"software forced, Mesa's spelling", {true, "Yes", ""}, Painting::cpu},
      {"software not forced", {true, "0", ""}, Painting::gpu},
      {"a value Mesa ignores", {true, "sometimes", ""}, Painting::gpu},
      {"llvmpipe asked for", {true, "", "llvmpipe"}, Painting::cpu},
      {"softpipe asked for", {true, "", "softpipe"}, Painting::cpu},
      {"a hardware driver asked for", {true, "", "iris"}, Painting::gpu},
  };
  for (const auto& c : cases) EXPECT_EQ(painting_for(c.setup), c.expected) << c.name;
}

TEST(Painting, FindsTheRenderNode) {
  test_support::TempDir dir;
  const auto dri = dir / "dri";
  EXPECT_FALSE(gl_setup(dri).render_node) << "no folder";
  test_support::write_file(dri / "card0", "");
  EXPECT_FALSE(gl_setup(dri).render_node) << "a display node only";
  test_support::write_file(dri / "renderD128", "");
  EXPECT_TRUE(gl_setup(dri).render_node);
}

}  // namespace
}  // namespace platform::gtk
