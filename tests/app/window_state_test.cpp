#include "app/window_state.h"

#include <gtest/gtest.h>

#include <fstream>

namespace app {
namespace {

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
  const auto file = dir.path / "nested" / ".window-state.json";
  const WindowStates states{{"main", {1300, 800, -1200, 40, true, false, false}}};
  ASSERT_TRUE(write_window_states(file, states));
  EXPECT_EQ(read_window_states(file), states);
  std::ifstream in(file);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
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
  for (const auto& c : std::vector<Case>{
           {"not JSON", "{\"main\":", 0},
           {"not an object", "[1,2]", 0},
           {"one bad entry, one good", R"({"a":{"width":"x"},"main":{"width":1,"height":2,"x":3,"y":4}})", 1},
           {"flags may be absent", R"({"main":{"width":1,"height":2,"x":3,"y":4}})", 1},
       }) {
    std::ofstream(dir.path / "s.json") << c.text;
    EXPECT_EQ(read_window_states(dir.path / "s.json").size(), c.windows) << c.name;
  }
  EXPECT_TRUE(read_window_states(dir.path / "absent.json").empty());
}

}  // namespace
}  // namespace app
