/*
 * Exercises the file functions of core in a fresh folder per test: reading whole files, writing
 * new or numbered ones, and replacing a file through a temporary one beside it. Many tests end by
 * counting the folder's entries, which shows whether a temporary file was left behind. The
 * durability tests swap the fsync and rename calls for recording ones, a process-wide setting that
 * must be put back afterwards. Further tests cover the removal of temporaries left by ended
 * processes, and two short ones cover path text and the clock.
 */
#include "core/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "core/files_exclusive.h"

#include <fmt/format.h>

namespace fs = std::filesystem;

namespace {

// Gives each test its own folder, named by process id and test name. SetUp empties it first, so
// the counts from entries() don't include remains of an earlier run.
class Files : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("core-files-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A file that can't be read gives the empty string, so comparing with non-empty text also proves
  // that the file is there. For an expected empty file this proves nothing.
  static std::string read(const fs::path& p) { return core::read_whole_file(p).value_or(""); }
  // Counts direct children alone, of every kind: a folder with another inside it counts as one.
  std::size_t entries() const { return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), {})); }

  fs::path dir_;
};

TEST_F(Files, ReadWholeFile) {
  // 204,807 bytes: the odd 7 make the last read a partial one for any buffer whose size is an even
  // number.
  const std::string large(200 * 1024 + 7, 'x');
  // The length is given because a string built from the bare literal would end at the zero byte.
  const std::string binary("a\0b\xFF", 4);
  ASSERT_TRUE(core::write_file_at(dir_ / "large", large));
  ASSERT_TRUE(core::write_file_at(dir_ / "binary", binary));
  ASSERT_TRUE(core::write_file_at(dir_ / "empty", ""));
  fs::create_symlink(dir_ / "binary", dir_ / "link");
  fs::create_symlink(dir_ / "nowhere", dir_ / "dangling");
  fs::create_directory(dir_ / "folder");
  struct Case {
    const char* name;
    fs::path path;
    // The field read selects the meaning: content when true, error text when false.
    std::string bytes;  // or the error text
    bool read;
  };
  const Case cases[] = {
      {"larger than one read", dir_ / "large", large, true},
      {"bytes as they are", dir_ / "binary", binary, true},
      {"empty", dir_ / "empty", "", true},
      {"through a link", dir_ / "link", binary, true},
      {"missing", dir_ / "missing", "No such file or directory (os error 2)", false},
      {"dangling link", dir_ / "dangling", "No such file or directory (os error 2)", false},
      {"folder", dir_ / "folder", "Is a directory (os error 21)", false},
  };
  for (const auto& c : cases) {
    auto got = core::read_whole_file(c.path);
    ASSERT_EQ(got.has_value(), c.read) << c.name;
    EXPECT_EQ(c.read ? *got : got.error(), c.bytes) << c.name;
  }
  // A file that tells no size is read to its end all the same.
  auto status = core::read_whole_file("/proc/self/status");
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->starts_with("Name:")) << *status;
  EXPECT_NE(status->find("VmRSS:"), std::string::npos);
}

TEST_F(Files, NumberedNewFiles) {
  // A name in taken that starts with @ is made as a dangling link without the @; the others are
  // files holding "old". first and last are the inclusive range of numbers tried after the plain
  // name.
  struct Case {
    const char* name;
    std::vector<std::string> taken;
    std::size_t first, last;
    const char* written;  // nullptr: every name is taken
  };
  // The plain name is tried before any number. With a.jpg and a-1.jpg taken and first at 4, the
  // result is a-4.jpg, and the free a-2.jpg and a-3.jpg are passed over. A range of 1 to 0 is
  // empty, so a taken plain name already ends the search.
  const Case cases[] = {
      {"the plain name first", {}, 1, 9, "a.jpg"},
      {"then the first number", {"a.jpg"}, 1, 9, "a-1.jpg"},
      {"numbers counted from the first", {"a.jpg", "a-1.jpg"}, 4, 9, "a-4.jpg"},
      {"past every taken number", {"a.jpg", "a-2.jpg", "a-3.jpg"}, 2, 9, "a-4.jpg"},
      {"a dangling link is taken", {"a.jpg", "@a-1.jpg"}, 1, 9, "a-2.jpg"},
      {"up to the last number", {"a.jpg", "a-1.jpg"}, 1, 2, "a-2.jpg"},
      {"every name taken", {"a.jpg", "a-1.jpg", "a-2.jpg"}, 1, 2, nullptr},
      {"no numbers at all", {"a.jpg"}, 1, 0, nullptr},
  };
  for (const auto& c : cases) {
    // The row's index in the table names its folder, so the rows don't see each other's files.
    const fs::path folder = dir_ / std::to_string(&c - cases);
    fs::create_directories(folder);
    for (const auto& name : c.taken) {
      if (name.starts_with('@')) {
        fs::create_symlink(dir_ / "nowhere", folder / name.substr(1));
      } else {
        ASSERT_TRUE(core::write_file_at(folder / name, "old"));
      }
    }
    auto written = core::write_new_numbered_file(folder, "a", ".jpg", c.first, c.last, "new");
    if (!c.written) {
      ASSERT_FALSE(written) << c.name;
      // exists() separates running out of names from other failures, which the missing folder
      // below must not be mistaken for.
      EXPECT_TRUE(written.error().exists()) << c.name;
    } else {
      ASSERT_TRUE(written) << c.name << ": " << written.error().code.message();
      EXPECT_EQ(*written, folder / c.written) << c.name;
      EXPECT_EQ(read(*written), "new") << c.name;
    }
    for (const auto& name : c.taken) {
      if (!name.starts_with('@')) {
        EXPECT_EQ(read(folder / name), "old") << c.name << ": " << name << " left alone";
      }
    }
    // All dangling links point at this one path, so a write that followed a link would have
    // created it.
    EXPECT_FALSE(fs::exists(dir_ / "nowhere")) << c.name << ": nothing written through a link";
  }
  auto missing = core::write_new_numbered_file(dir_ / "missing", "a", ".jpg", 1, 9, "new");
  ASSERT_FALSE(missing);
  EXPECT_FALSE(missing.error().exists());
  EXPECT_EQ(missing.error().code, std::errc::no_such_file_or_directory) << "another failure ends the search";
}

TEST_F(Files, WriteFileAtCreatesAndTruncates) {
  const fs::path file = dir_ / "a.bin";
  // Fourteen bytes: twelve of text, a zero byte and an x. The contents then get shorter, so a
  // write that did not truncate would leave a tail.
  ASSERT_TRUE(core::write_file_at(file, std::string("long content\0x", 14)).has_value());
  EXPECT_EQ(read(file), std::string("long content\0x", 14));
  ASSERT_TRUE(core::write_file_at(file, "short").has_value());
  EXPECT_EQ(read(file), "short");
  ASSERT_TRUE(core::write_file_at(file, "").has_value());
  // The size is asked for directly, since read() would give an empty string for a missing file
  // too.
  EXPECT_EQ(fs::file_size(file), 0u);
}

TEST_F(Files, WriteFailuresGiveTheSystemText) {
  // Missing parent folders are reported, not created.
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
  // SIGXFSZ would end the process by default. With it ignored, a write beyond the limit fails with
  // error 27 and the code under test gets to handle it.
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  // Only the soft limit is lowered, since an ordinary process can't raise a hard limit again. Four
  // bytes is less than the new content, so the write can't complete.
  small.rlim_cur = 4;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto result = core::replace_file_atomically(file, "new and much longer content");
  ::setrlimit(RLIMIT_FSIZE, &saved);
  // The limit applies to the whole process, so it is lifted before any assertion can leave the
  // test or write a report.
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "File too large (os error 27)");
  EXPECT_EQ(read(file), "old content");
  EXPECT_EQ(entries(), 1u) << "the temporary file is removed";
}

TEST_F(Files, ReplaceOverAFolderFailsAndRemovesTheTemporaryFile) {
  fs::create_directories(dir_ / "taken" / "inside");
  // The temporary file can be written here, but a file can't be renamed over a folder, so the
  // failure comes at the last step and the clean-up must still run.
  EXPECT_FALSE(core::replace_file_atomically(dir_ / "taken", "x").has_value());
  EXPECT_TRUE(fs::is_directory(dir_ / "taken" / "inside"));
  EXPECT_EQ(entries(), 1u);
}

// Pieces of bytes and ranges of other files, copied by the system or, from another
// file system, through a buffer.
TEST_F(Files, ReplaceFromPiecesOfBytesAndOfOtherFiles) {
  const fs::path here = dir_ / "source.txt";
  ASSERT_TRUE(core::write_file_at(here, "0123456789").has_value());
  // The same pieces are copied from each source in turn. /dev/shm is usually a separate file
  // system in memory, which makes it the second source; where it is absent or not writable, the
  // first one alone is used.
  std::vector<fs::path> sources{here};
  const fs::path shm = fs::path("/dev/shm") / ("core-files-" + std::to_string(::getpid()));
  if (fs::is_directory("/dev/shm") && core::write_file_at(shm, "0123456789").has_value()) sources.push_back(shm);
  for (const auto& source : sources) {
    const int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // A piece is either bytes or a descriptor with offset and length. 2, 5 gives 23456, then 0, 3
    // gives 012 and 9, 1 gives 9. The offsets jump back and forth, so the result must not depend
    // on the descriptor's current position.
    const core::FilePiece pieces[] = {{"["}, {{}, fd, 2, 5}, {"|"}, {"|"}, {{}, fd, 0, 3}, {{}, fd, 9, 1}, {"]"}};
    const fs::path file = dir_ / "out.json";
    ASSERT_TRUE(core::replace_file_atomically(file, pieces).has_value()) << source;
    EXPECT_EQ(read(file), "[23456||0129]") << source;

    // Offset 8 with length 5 asks for bytes 8 to 12 of a ten-byte file. Two exist, and a short
    // copy must be an error, not a shorter file.
    const core::FilePiece past_the_end[] = {{"x"}, {{}, fd, 8, 5}};
    auto failed = core::replace_file_atomically(file, past_the_end);
    ASSERT_FALSE(failed.has_value()) << source;
    EXPECT_EQ(failed.error(), "Input/output error (os error 5)");
    EXPECT_EQ(read(file), "[23456||0129]") << "the old file stays";
    ::close(fd);
    // Removed so that the next source starts without a target, and so that source.txt is the one
    // entry left for the count at the end.
    fs::remove(file);
  }
  // This copy lies outside dir_, so TearDown would not remove it.
  fs::remove(shm);
  EXPECT_EQ(entries(), 1u) << "no temporary file stays behind";
}

TEST_F(Files, ReplaceWorksForNamesAtTheNameLimit) {
  std::string chinese;
  // One character of three bytes; 83 of them and .png make 253 bytes. The usual limit of 255
  // counts bytes, not characters.
  for (int i = 0; i < 83; ++i) chinese += "\xE4\xB8\xAD";
  // A temporary name adds a dot in front and a suffix behind, which would pass the limit for these
  // names unless the middle is cut. The second replace covers the case where the target already
  // exists.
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

// Records the durability calls in order, each as "fsync <name>" or
// "rename <from> <to>", and fails the fsync of a file when asked.
struct DurabilityLog {
  static inline std::mutex lock;
  static inline std::vector<std::string> calls;
  static inline bool fail_file_fsync = false;

  // Finds the name of an open descriptor through its link under /proc/self/fd. A failed lookup
  // gives an empty name instead of throwing.
  static std::string name_of(int fd) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    std::error_code ec;
    return fs::read_symlink(link, ec).filename().string();
  }
  static int fsync(int fd) {
    struct stat st {};
    ::fstat(fd, &st);
    const bool folder = S_ISDIR(st.st_mode);
    {
      std::lock_guard guard(lock);
      calls.push_back((folder ? "fsync folder " : "fsync file ") + name_of(fd));
    }
    // The call is already recorded at this point, so a failed fsync still shows in the log.
    // Setting errno and returning -1 imitates the system call; folders are left out so that the
    // failure hits the file's own flush.
    if (!folder && fail_file_fsync) {
      errno = EIO;
      return -1;
    }
    return ::fsync(fd);
  }
  static int rename(const char* from, const char* to) {
    {
      std::lock_guard guard(lock);
      calls.push_back("rename " + fs::path(from).filename().string() + " " + fs::path(to).filename().string());
    }
    return ::rename(from, to);
  }
};

// Installs the recording calls for one test and puts the earlier ones back, so other tests in the
// process use the calls they had before. The log is static and outlives a test, hence the clearing
// in SetUp.
class Durability : public Files {
 protected:
  void SetUp() override {
    Files::SetUp();
    DurabilityLog::calls.clear();
    DurabilityLog::fail_file_fsync = false;
    saved_ = core::set_durability_calls({&DurabilityLog::fsync, &DurabilityLog::rename});
  }
  void TearDown() override {
    core::set_durability_calls(saved_);
    Files::TearDown();
  }
  core::DurabilityCalls saved_{};
};

TEST_F(Durability, TheFileIsOnDiskBeforeTheRenameAndTheFolderAfterIt) {
  ASSERT_TRUE(core::replace_file_atomically(dir_ / "history.json", "new").has_value());
  const auto& calls = DurabilityLog::calls;
  ASSERT_EQ(calls.size(), 3u);
  // The temporary name holds changing parts, so it is taken from the first record and then
  // expected again in the rename. Flushing the file before the rename keeps a crash from leaving
  // the final name on incomplete data; flushing the folder afterwards makes the rename itself
  // last.
  const std::string temp = calls[0].substr(std::string("fsync file ").size());
  EXPECT_TRUE(temp.starts_with(".history.json.") && temp.ends_with(".tmp")) << calls[0];
  EXPECT_EQ(calls[1], "rename " + temp + " history.json");
  EXPECT_EQ(calls[2], "fsync folder " + dir_.filename().string());
}

TEST_F(Durability, AFailingFsyncKeepsTheOldFileAndRemovesTheTemporaryOne) {
  const fs::path file = dir_ / "settings.json";
  ASSERT_TRUE(core::write_file_at(file, "old content").has_value());
  DurabilityLog::fail_file_fsync = true;
  auto replaced = core::replace_file_atomically(file, "new content");
  ASSERT_FALSE(replaced.has_value());
  EXPECT_EQ(replaced.error(), "Input/output error (os error 5)");
  EXPECT_EQ(read(file), "old content");
  EXPECT_EQ(entries(), 1u) << "the temporary file is removed";
  // Without a rename the old name was never touched, which is why its content survives.
  for (const auto& call : DurabilityLog::calls) EXPECT_FALSE(call.starts_with("rename")) << call;
}

TEST_F(Durability, ANewFileIsFlushedThenItsFolderAndAFailedFlushRemovesIt) {
  ASSERT_TRUE(core::write_new_file(dir_ / "copy.jpg", "jpeg").has_value());
  // There is no rename in this list: a new file is written under its final name at once. A failed
  // flush must therefore remove that very file, or a doubtful copy would stay under a valid name.
  EXPECT_EQ(DurabilityLog::calls,
            (std::vector<std::string>{"fsync file copy.jpg", "fsync folder " + dir_.filename().string()}));
  DurabilityLog::fail_file_fsync = true;
  auto failed = core::write_new_file(dir_ / "copy-1.jpg", "jpeg");
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().code, std::errc::io_error);
  EXPECT_FALSE(fs::exists(dir_ / "copy-1.jpg"));
}

// A process id that no process has: a child that has been waited for.
pid_t ended_process() {
  const pid_t pid = ::fork();
  // _exit skips the exit handlers and buffers copied from the parent, which would otherwise run or
  // be written twice.
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  // Until it is waited for, an ended child still occupies its id; after waitpid the id belongs to
  // no process.
  return pid;
}

TEST_F(Files, LeftoversOfEndedWritersAreRemovedAndNothingElse) {
  const pid_t gone = ended_process();
  const pid_t alive = ::getppid();  // another running instance, say
  struct Case {
    std::string name;
    bool removed;
  };
  const std::string long_name(250, 'n');
  // A leftover is a dot, the target's name, a dot, then process id, time and counter joined by
  // dashes, and .tmp. Each kept row breaks one part of this, such as letters in the time, text
  // after .tmp or the missing first dot, or names a process that still runs. Our own id alone does
  // not protect a file.
  const Case cases[] = {
      {fmt::format(".history.json.{}-1700000000000-0.tmp", gone), true},
      {fmt::format(".history.json.{}-1700000000000-7.tmp", ::getpid()), true},  // an earlier process of our id
      {fmt::format(".history.json.{}-1700000000000-0.tmp", alive), false},
      {fmt::format(".settings.json.{}-1700000000000-0.tmp", gone), false},  // another file's
      {fmt::format(".history.json.bak.{}-1700000000000-0.tmp", gone), false},
      {fmt::format(".history.json.{}-1700000000000-0.tmp.keep", gone), false},
      {fmt::format(".history.json.{}-17x-0.tmp", gone), false},
      {fmt::format("history.json.{}-1700000000000-0.tmp", gone), false},
      {".history.json.0-1700000000000-0.tmp", false},
      {".history.json.notes.tmp", false},
      {"history.json.invalid-1700000000000", false},
  };
  for (const auto& c : cases) ASSERT_TRUE(core::write_file_at(dir_ / c.name, "x").has_value()) << c.name;
  // Fits the pattern in full but is a folder, so it must stay.
  fs::create_directories(dir_ / fmt::format(".history.json.{}-1700000000000-1.tmp", gone));
  ASSERT_TRUE(core::write_file_at(dir_ / "history.json", "index").has_value());

  core::remove_stale_temporaries(dir_ / "history.json");
  for (const auto& c : cases) EXPECT_EQ(fs::exists(dir_ / c.name), !c.removed) << c.name;
  EXPECT_TRUE(fs::is_directory(dir_ / fmt::format(".history.json.{}-1700000000000-1.tmp", gone))) << "not a file";
  EXPECT_EQ(read(dir_ / "history.json"), "index");

  // A temporary name cut to fit the name limit is recognised too.
  const std::string suffix = fmt::format(".{}-1700000000000-0.tmp", gone);
  // Fills the limit exactly. With a five-digit id the suffix has 26 bytes, so 255 - 1 - 26 = 228
  // of the 250 letters remain, and matching must accept this shortened name.
  const std::string cut = "." + long_name.substr(0, NAME_MAX - 1 - suffix.size()) + suffix;
  ASSERT_TRUE(core::write_file_at(dir_ / cut, "x").has_value());
  core::remove_stale_temporaries(dir_ / long_name);
  EXPECT_FALSE(fs::exists(dir_ / cut));
}

// The temporary file of a write still under way in this process (the start-up
// migration beside a command, say) is not a leftover.
TEST_F(Durability, TheTemporaryFileOfAWriteUnderWayStays) {
  // Static because a lambda that becomes a plain function pointer can't capture locals. Both are
  // assigned anew below, since a promise can be fulfilled only once and the test may be repeated
  // in one process.
  static std::promise<void> in_fsync;
  static std::shared_future<void> go_on;
  in_fsync = {};
  std::promise<void> release;
  go_on = release.get_future().share();
  core::set_durability_calls({[](int fd) {
                                struct stat st {};
                                ::fstat(fd, &st);
                                // The folder is flushed later through the same function; without
                                // this check it would fulfil the promise a second time, which
                                // throws.
                                if (S_ISREG(st.st_mode)) {
                                  in_fsync.set_value();
                                  go_on.wait();
                                }
                                return ::fsync(fd);
                              },
                              &::rename});
  auto writer =
      std::async(std::launch::async, [&] { return core::replace_file_atomically(dir_ / "history.json", "new"); });
  // From here the writer is held inside fsync: its temporary file exists and the rename has not
  // happened, so the one entry counted below is that file. Clean-up runs in this window, and the
  // writer is released only after the count.
  in_fsync.get_future().wait();
  core::remove_stale_temporaries(dir_ / "history.json");
  EXPECT_EQ(entries(), 1u) << "the writer's temporary file is still there";
  release.set_value();
  auto written = writer.get();
  ASSERT_TRUE(written.has_value()) << written.error();
  EXPECT_EQ(read(dir_ / "history.json"), "new");
}

TEST(PathText, ReplacesBytesThatAreNotUtf8) {
  // The single bad byte FF becomes the three bytes EF BF BD, the replacement character U+FFFD,
  // while the valid three-byte character stays. The literals are split before b because b is a hex
  // digit and would be read as part of the escape.
  EXPECT_EQ(core::path_text("/tmp/a\xFF"
                            "b/\xE4\xB8\xAD.png"),
            "/tmp/a\xEF\xBF\xBD"
            "b/\xE4\xB8\xAD.png");
}

TEST(Clock, UnixTimeIsInMilliseconds) {
  const auto ms = core::unix_time_ms();
  // The bounds also catch a wrong unit: seconds would fall far below the lower one and
  // microseconds far above the upper one.
  EXPECT_GT(ms, 1'600'000'000'000);  // after 2020
  EXPECT_LT(ms, 4'100'000'000'000);  // before 2100
}

}  // namespace
