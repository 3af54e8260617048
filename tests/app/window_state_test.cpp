/*
 * Checks how window placement is saved, read back and judged against the connected monitors. The
 * file tests write real files in a temporary folder and compare both the parsed states and the
 * exact text. The last test needs no files: it decides from rectangles alone whether a saved
 * window could still be grabbed by its title bar.
 */
#include "app/window_state.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/files.h"

namespace app {
namespace {

// Clears and later removes the folder but does not create it. A test that writes into it directly
// has to create it first.
class TempDir {
 public:
  TempDir() {
    path = std::filesystem::temp_directory_path() /
           ("window-state-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(path);
  }
  ~TempDir() { std::filesystem::remove_all(path); }
  std::filesystem::path path;
};

TEST(WindowStateFile, RoundTripWithoutVisibility) {
  TempDir dir;
  // Neither the folder nor "nested" exists yet, so writing must create the parents.
  const auto file = dir.path / "nested" / ".window-state.json";
  // The values are width, height, x, y, maximized, decorated and fullscreen, as the expected text
  // below shows.
  const WindowStates states{{"main", {1300, 800, -1200, 40, true, false, false}}};
  ASSERT_TRUE(write_window_states(file, states));
  EXPECT_EQ(read_window_states(file), states);
  const std::string text = core::read_whole_file(file).value_or("");
  EXPECT_EQ(text.find("visible"), std::string::npos);
  EXPECT_EQ(
      text,
      R"({"main":{"width":1300,"height":800,"x":-1200,"y":40,"maximized":true,"decorated":false,"fullscreen":false}})");
}

TEST(WindowStateFile, UnreadableGivesNoState) {
  TempDir dir;
  std::filesystem::create_directories(dir.path);
  struct Case {
    const char* name;
    const char* text;
    std::size_t windows;
  };
  // A damaged file yields no windows, but a damaged entry costs only itself: "a" with its text
  // width is skipped and "main" is kept.
  for (const auto& c : std::vector<Case>{
           {"not JSON", "{\"main\":", 0},
           {"not an object", "[1,2]", 0},
           {"one bad entry, one good", R"({"a":{"width":"x"},"main":{"width":1,"height":2,"x":3,"y":4}})", 1},
           {"flags may be absent", R"({"main":{"width":1,"height":2,"x":3,"y":4}})", 1},
       }) {
    // Opening truncates the file of the previous case, and the temporary stream closes before the
    // read.
    std::ofstream(dir.path / "s.json") << c.text;
    EXPECT_EQ(read_window_states(dir.path / "s.json").size(), c.windows) << c.name;
  }
  EXPECT_TRUE(read_window_states(dir.path / "absent.json").empty());
}

}  // namespace
}  // namespace app

namespace app {
namespace {

TEST(WindowStateFile, TitleBarOnAMonitor) {
  const ScreenArea one_screen[] = {{0, 0, 1920, 1080}};
  // A second screen left of the primary one, lower down.
  const ScreenArea two_screens[] = {{0, 0, 1920, 1080}, {-1280, 200, 1280, 1024}};
  struct Case {
    const char* name;
    ScreenArea window;
    std::span<const ScreenArea> monitors;
    bool reachable;
  };
  // Right and bottom edges are exclusive: x 1919 leaves one column on a 1920 wide screen, x 1920
  // none. The title bar counts as 40 pixels high: at y -40 it covers rows -40 to -1 and is out of
  // reach, at -39 it touches row 0. Near the limits, 2147483000 + 1200 exceeds the 32-bit maximum
  // of 2147483647.
  const Case cases[] = {
      {"centred", {360, 150, 1200, 780}, one_screen, true},
      {"far off the only screen", {5000, 3000, 1200, 780}, one_screen, false},
      {"right of the screen", {1920, 100, 1200, 780}, one_screen, false},
      {"one pixel column still on it", {1919, 100, 1200, 780}, one_screen, true},
      {"below the screen", {100, 1080, 1200, 780}, one_screen, false},
      {"title bar above the screen, body on it", {100, -40, 1200, 780}, one_screen, false},
      {"title bar partly above the screen", {100, -39, 1200, 780}, one_screen, true},
      {"left of the primary screen, on the second", {-1200, 300, 1200, 780}, two_screens, true},
      {"left of the primary screen, no second", {-1200, 300, 1200, 780}, one_screen, false},
      {"in the gap above the second screen", {-1200, 0, 1200, 160}, two_screens, false},
      {"no monitors known", {0, 0, 1200, 780}, {}, false},
      {"coordinates near the limits", {2147483000, 2147483000, 1200, 780}, one_screen, false},
  };
  for (const auto& c : cases) EXPECT_EQ(title_bar_on_a_monitor(c.window, c.monitors), c.reachable) << c.name;
}

}  // namespace
}  // namespace app
