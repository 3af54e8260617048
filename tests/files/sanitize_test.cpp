/*
 * Checks how files::sanitize_file_name turns arbitrary text into a single usable file name. The
 * rows fix the order of its steps: reserved and control characters become underscores, then white
 * space is trimmed, then trailing dots go, and an empty result becomes "image". Trimming is not
 * repeated, so ". ." ends as ". " with its space.
 */
#include "files/sanitize.h"

#include <gtest/gtest.h>

namespace {

struct Case {
  const char* what;
  // A view can carry a NUL inside the name when built with a length, as the row "a\0b" with length
  // 3 does.
  std::string_view in;
  std::string_view out;
};

TEST(SanitizeFileName, Table) {
  const Case cases[] = {
      {"reserved characters and trailing dot", "a:b?.png.", "a_b_.png"},
      {"all nine reserved", "<>:\"/\\|?*x", "_________x"},
      {"dots and spaces only", "  ...  ", "image"},
      {"trailing dots go only after trimming", ". .", ". "},
      {"empty", "", "image"},
      {"dot", ".", "image"},
      {"dot dot", "..", "image"},
      {"path climbing out", "../../etc/passwd", ".._.._etc_passwd"},
      {"absolute path", "/tmp/x.png", "_tmp_x.png"},
      {"windows path", "C:\\Users\\x", "C__Users_x"},
      {"controls below space become underscores, not trimmed", "\tname\n", "_name_"},
      {"nul byte", std::string_view("a\0b", 3), "a_b"},
      {"DEL and C1 controls stay", "a\x7f\xc2\x85", "a\x7f"},  // U+0085 is white space, trimmed
      {"unicode white space trimmed", "\u3000\u00a0图片 1\u2003", "图片 1"},
      {"dot before trailing space stays inner", " photo. ", "photo"},
      {"dots after trimming removed", "name . .", "name . "},
      {"leading dots kept", "..hidden", "..hidden"},
      {"inner white space kept", "shot 1", "shot 1"},
  };
  for (const auto& c : cases) EXPECT_EQ(files::sanitize_file_name(c.in), c.out) << c.what;
}

// Checks properties instead of exact names: " .. " is trimmed to two dots, loses both and falls
// back to "image".
TEST(SanitizeFileName, NeverLeavesItsFolder) {
  const std::string_view hostile[] = {"..", ".", "../", "..\\..", "/", "a/../../b", " .. ", "...", "\0", "~/.ssh/x"};
  for (auto h : hostile) {
    const std::string name = files::sanitize_file_name(h);
    EXPECT_FALSE(name.empty()) << h;
    EXPECT_NE(name, ".") << h;
    EXPECT_NE(name, "..") << h;
    EXPECT_EQ(name.find('/'), std::string::npos) << h;
    EXPECT_EQ(name.find('\\'), std::string::npos) << h;
    EXPECT_EQ(name.find('\0'), std::string::npos) << h;
  }
}

}  // namespace
