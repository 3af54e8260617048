#include "core/files.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/clock.h"

namespace fs = std::filesystem;

namespace {

class Files : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("core-files-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::size_t entries() const { return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), {})); }

  fs::path dir_;
};

TEST_F(Files, WriteFileAtCreatesAndTruncates) {
  const fs::path file = dir_ / "a.bin";
  ASSERT_TRUE(core::write_file_at(file, std::string("long content\0x", 14)).has_value());
  EXPECT_EQ(read(file), std::string("long content\0x", 14));
  ASSERT_TRUE(core::write_file_at(file, "short").has_value());
  EXPECT_EQ(read(file), "short");
  ASSERT_TRUE(core::write_file_at(file, "").has_value());
  EXPECT_EQ(fs::file_size(file), 0u);
}

TEST_F(Files, WriteFailuresGiveTheSystemText) {
  EXPECT_EQ(core::write_file_at(dir_ / "missing" / "a.bin", "x").error(), "No such file or directory (os error 2)");
  EXPECT_EQ(core::write_file_at(dir_, "x").error(), "Is a directory (os error 21)");
  EXPECT_EQ(core::replace_file_atomically(dir_ / "missing" / "a.json", "x").error(),
            "No such file or directory (os error 2)");
}

TEST_F(Files, ReplaceLeavesOnlyTheNewContent) {
  const fs::path file = dir_ / "history.json";
  ASSERT_TRUE(core::replace_file_atomically(file, "first").has_value());
  ASSERT_TRUE(core::replace_file_atomically(file, "second").has_value());
  EXPECT_EQ(read(file), "second");
  EXPECT_EQ(entries(), 1u) << "no temporary file stays behind";
}

TEST_F(Files, FailedReplaceKeepsTheOldFile) {
  const fs::path file = dir_ / "settings.json";
  ASSERT_TRUE(core::write_file_at(file, "old content").has_value());
  // A file size limit makes the write of the temporary file fail midway.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  small.rlim_cur = 4;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto result = core::replace_file_atomically(file, "new and much longer content");
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "File too large (os error 27)");
  EXPECT_EQ(read(file), "old content");
  EXPECT_EQ(entries(), 1u) << "the temporary file is removed";
}

TEST_F(Files, ReplaceOverAFolderFailsAndRemovesTheTemporaryFile) {
  fs::create_directories(dir_ / "taken" / "inside");
  EXPECT_FALSE(core::replace_file_atomically(dir_ / "taken", "x").has_value());
  EXPECT_TRUE(fs::is_directory(dir_ / "taken" / "inside"));
  EXPECT_EQ(entries(), 1u);
}

TEST_F(Files, ReplaceWorksForNamesAtTheNameLimit) {
  std::string chinese;
  for (int i = 0; i < 83; ++i) chinese += "\xE4\xB8\xAD";
  for (const std::string& name : {std::string(255, 'a'), std::string(240, 'b') + ".png", chinese + ".png"}) {
    const fs::path file = dir_ / name;
    ASSERT_TRUE(core::replace_file_atomically(file, "first").has_value()) << name.size();
    auto again = core::replace_file_atomically(file, "second");
    ASSERT_TRUE(again.has_value()) << name.size() << ": " << again.error();
    EXPECT_EQ(read(file), "second");
    EXPECT_EQ(entries(), 1u) << "no temporary file stays behind";
    fs::remove(file);
  }
}

TEST(PathText, ReplacesBytesThatAreNotUtf8) {
  EXPECT_EQ(core::path_text("/tmp/a\xFF" "b/\xE4\xB8\xAD.png"), "/tmp/a\xEF\xBF\xBD" "b/\xE4\xB8\xAD.png");
}

TEST(Clock, UnixTimeIsInMilliseconds) {
  const auto ms = core::unix_time_ms();
  EXPECT_GT(ms, 1'600'000'000'000);  // after 2020
  EXPECT_LT(ms, 4'100'000'000'000);  // before 2100
}

}  // namespace
