/*
 * Checks the window glass logic against a fake window system: each test sets what the system
 * reports, applies one request, and compares both the reply and the calls that reached the window.
 * A main table covers the outcomes one by one, and two short tests cover separate result codes and
 * a missing window handle.
 */
#include "app/backdrop.h"

#include <gtest/gtest.h>

#include "platform/fake.h"

namespace app {
namespace {

using platform::FakeWindowSystem;

// One row holds the faked system state, the request and both expected outputs. An empty
// `transparency` means the setting could not be read. The request is filled by position: enable,
// dark, darkMaterial, the page's own backdrop type, and whether to skip the accent fallback.
struct Case {
  const char* name;
  std::uint32_t build;
  std::optional<bool> transparency;
  std::int32_t rc;
  std::optional<std::string> accent_error;
  GlassRequest request;
  std::string report;              // the reply as the page reads it
  std::vector<std::string> calls;  // what reached the window
};

TEST(WindowGlass, EveryOutcome) {
  // The recorded call that clears the accent; rows that expect it show that an earlier accent is
  // removed.
  const std::string off = "accent 0/0";
  // Rows stopped by the build or by the transparency setting expect no calls at all. Build 22000
  // is the lowest one accepted and is used for the refused backdrops. With a page type given,
  // enable false no longer means clearing: the material is applied first and the page's type set
  // after it. Accent colours are recorded in decimal, so 2583691263 is the 0x99FFFFFF of the light
  // fallback and 1494224912 is 0x59101010.
  const std::vector<Case> cases = {
      {"Windows 10, enable",
       19045,
       true,
       0,
       {},
       {true, false, {}, {}, false},
       R"j({"applied":false,"build":19045,"transparency":true,"tint":"","reason":"needs Windows 11 (build >= 22000), this is 19045"})j",
       {}},
      {"Windows 10, disable: accent cleared, build test skipped",
       19045,
       true,
       0,
       {},
       {false, false, {}, {}, false},
       R"j({"applied":false,"build":19045,"transparency":true,"tint":"","reason":"disabled by caller (material cleared)"})j",
       {off}},
      {"transparency effects off",
       22631,
       false,
       0,
       {},
       {true, true, {}, {}, false},
       R"j({"applied":false,"build":22631,"transparency":false,"tint":"","reason":"system transparency effects are OFF"})j",
       {}},
      {"setting unreadable counts as on",
       22631,
       std::nullopt,
       0,
       {},
       {true, true, {}, {}, false},
       R"j({"applied":true,"build":22631,"transparency":null,"tint":"system-backdrop=Acrylic(3) dark_material=true","reason":"official DWMWA_SYSTEMBACKDROP_TYPE=3 applied, accent cleared"})j",
       {"attribute 38=3", "attribute 20=1", off}},
      {"backdrop refused, accent skipped",
       22000,
       true,
       -2147024809,
       {},
       {true, false, {}, {}, true},
       R"j({"applied":true,"build":22000,"transparency":true,"tint":"(none)","reason":"system backdrop failed rc=-2147024809; accent cleared"})j",
       {"attribute 38=3", "attribute 20=0", off}},
      {"backdrop refused, light accent",
       22000,
       true,
       -1,
       {},
       {true, false, {}, {}, false},
       R"j({"applied":true,"build":22000,"transparency":true,"tint":"fallback-accent 0x99FFFFFF","reason":"system backdrop unsupported rc=-1, fell back to accent"})j",
       {"attribute 38=3", "attribute 20=0", "accent 4/2583691263"}},
      {"backdrop refused, dark accent fails",
       22000,
       true,
       -1,
       "SetWindowCompositionAttribute returned 0",
       {true, true, {}, {}, false},
       R"j({"applied":false,"build":22000,"transparency":true,"tint":"","reason":"SetWindowCompositionAttribute returned 0"})j",
       {"attribute 38=3", "attribute 20=1", "accent 4/1494224912"}},
      {"page's type after Acrylic, with enable false",
       22631,
       true,
       0,
       {},
       {false, false, {}, 2, false},
       R"j({"applied":true,"build":22631,"transparency":true,"tint":"system-backdrop=Acrylic(3) dark_material=false","reason":"backdrop=2 rc=0 | official DWMWA_SYSTEMBACKDROP_TYPE=3 applied, accent cleared"})j",
       {"attribute 38=3", "attribute 20=0", off, "attribute 38=2"}},
      {"page's type not set when the build is too old",
       0,
       std::nullopt,
       0,
       {},
       {false, false, {}, 2, false},
       R"j({"applied":false,"build":0,"transparency":null,"tint":"","reason":"needs Windows 11 (build >= 22000), this is 0"})j",
       {}},
      {"darkMaterial has no effect",
       22631,
       true,
       0,
       {},
       {true, false, true, {}, false},
       R"j({"applied":true,"build":22631,"transparency":true,"tint":"system-backdrop=Acrylic(3) dark_material=false","reason":"official DWMWA_SYSTEMBACKDROP_TYPE=3 applied, accent cleared"})j",
       {"attribute 38=3", "attribute 20=0", off}},
  };
  for (const auto& c : cases) {
    // A fresh fake for each row, so that recorded calls and settings do not carry over to the
    // next.
    FakeWindowSystem system;
    system.build = c.build;
    system.transparency = c.transparency;
    system.backdrop_rc = c.rc;
    system.accent_error = c.accent_error;
    const auto report = apply_window_glass(system, "main", c.request);
    // Comparing the JSON text also fixes the field names, their order and the null for an
    // unreadable setting.
    EXPECT_EQ(core::write_json(report), c.report) << c.name;
    // The order counts: the backdrop is tried first, then the dark attribute, and only then is the
    // accent cleared or set.
    EXPECT_EQ(system.calls(), c.calls) << c.name;
  }
}

TEST(WindowGlass, SecondTypeKeepsItsOwnResultCode) {
  FakeWindowSystem system;
  system.build = 22631;
  // The first code answers the standard backdrop and the second the page's type. Different values
  // show which is reported where: -7 in the part put in front, -5 in the fallback text.
  system.backdrop_rc = -5;
  system.backdrop_rc2 = -7;
  // The page's type is still tried after the first refusal, and a negative number such as -3 is
  // reported unchanged.
  const auto report = apply_window_glass(system, "main", {true, false, {}, -3, false});
  EXPECT_EQ(report.reason, "backdrop=-3 rc=-7 | system backdrop unsupported rc=-5, fell back to accent");
}

TEST(WindowGlass, NoHandleStopsBeforeAnyCall) {
  FakeWindowSystem system;
  // A build that passes the version test, so the reply can only come from the missing handle.
  system.build = 22631;
  system.handle_error = "window is not realised";
  const auto report = apply_window_glass(system, "main", {false, false, {}, 2, false});
  EXPECT_EQ(report.reason, "hwnd unavailable: window is not realised");
  // Neither the page's type nor the clearing of the accent may be attempted without a handle.
  EXPECT_TRUE(system.calls().empty());
}

}  // namespace
}  // namespace app
