#include "platform/gtk/window_system.h"

#include <gtest/gtest.h>

#include "app/backdrop.h"

namespace platform::gtk {
namespace {

// The report the page reads on Linux: no build, no setting, so the system material
// is declined for the reason the page shows; clearing it still answers.
TEST(LinuxWindowSystem, AnswersHonestly) {
  LinuxWindowSystem linux_system([](std::string_view) -> std::expected<NativeHandle, std::string> { return 7; });
  EXPECT_EQ(
      core::write_json(app::apply_window_glass(linux_system, "main", {true, true, {}, {}, false})),
      R"j({"applied":false,"build":0,"transparency":null,"tint":"","reason":"needs Windows 11 (build >= 22000), this is 0"})j");
  EXPECT_EQ(app::apply_window_glass(linux_system, "main", {false, true, {}, {}, false}).reason,
            "disabled by caller (material cleared)");
}

}  // namespace
}  // namespace platform::gtk
