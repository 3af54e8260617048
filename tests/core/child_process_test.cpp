/*
 * Runs small system programs through core::ChildProcess and checks what comes back: output, exit
 * status and start errors. Each test builds a SpawnRequest from program, arguments, working
 * folder, and the targets of standard output and standard error, then ends the child with collect,
 * wait or kill. Failures are returned as values holding the system's error text.
 */
#include "core/child_process.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/files.h"

namespace {

namespace fs = std::filesystem;
using core::ChildProcess;
using core::Redirect;
using core::SpawnRequest;

// Uses EXPECT because ASSERT returns without a value and so can't stand in a function that returns
// one. A failed spawn is recorded as a test failure and gives a null pointer.
std::shared_ptr<ChildProcess> start(SpawnRequest request) {
  auto child = ChildProcess::spawn(request);
  EXPECT_TRUE(child.has_value()) << child.error();
  return child ? *child : nullptr;
}

// The process id keeps test runs going on at the same time apart, and the removal clears what an
// earlier run with the same id left.
fs::path scratch(const std::string& name) {
  auto dir = fs::temp_directory_path() / ("child-process-" + name + "-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

TEST(ChildProcess, ArgumentsReachTheProgramVerbatimWithoutAShell) {
  // A shell would run $(id), end the command at ; and expand *. echo joins its arguments with
  // single spaces, so the output shows each one unchanged.
  auto child = start({"/bin/echo", {"a b", "$(id)", ";", "*", "'q'"}, {}, Redirect::pipe(), Redirect::pipe()});
  auto out = child->collect(1 << 20);
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(out->out, "a b $(id) ; * 'q'\n");
  EXPECT_EQ(out->err, "");
  EXPECT_EQ(out->exit_code, 0);
}

TEST(ChildProcess, RunsInItsWorkingFolder) {
  const auto dir = scratch("cwd");
  auto child = start({"/bin/pwd", {}, dir, Redirect::pipe(), Redirect::null_device()});
  auto out = child->collect(4096);
  ASSERT_TRUE(out) << out.error();
  // The temporary folder may itself be reached through a link, so the resolved path is compared.
  EXPECT_EQ(out->out, fs::canonical(dir).string() + "\n");
  fs::remove_all(dir);
}

TEST(ChildProcess, StreamsGoToAFileOrTheNullDevice) {
  const auto dir = scratch("streams");
  const auto log = dir / "err.txt";
  // The file starts out longer than the new output, so appending or overwriting in place would
  // leave old text behind.
  std::ofstream(log) << "old content that must go";
  auto child =
      start({"/bin/sh", {"-c", "echo out; echo err >&2; exit 3"}, {}, Redirect::null_device(), Redirect::file(log)});
  auto code = child->wait();
  ASSERT_TRUE(code) << code.error();
  EXPECT_EQ(*code, 3);
  EXPECT_EQ(core::read_whole_file(log).value_or(""), "err\n");
  fs::remove_all(dir);
}

TEST(ChildProcess, ExitCodes) {
  struct Case {
    const char* name;
    const char* script;
    std::int32_t code;
  };
  // $$ is the shell's own id, so the child itself dies by the signal. Such an end is 0x80000000
  // plus the signal number, negative as an int32: signal 9 gives 0x80000009, or -2147483639. Exit
  // codes stop at 255, so the two can't be confused.
  const Case cases[] = {
      {"zero", "exit 0", 0},
      {"plain code", "exit 200", 200},
      {"killed by a signal sets the top bit", "kill -9 $$", static_cast<std::int32_t>(0x80000009u)},
      {"segmentation fault", "kill -11 $$", static_cast<std::int32_t>(0x8000000bu)},
  };
  for (const auto& c : cases) {
    auto child = start({"/bin/sh", {"-c", c.script}, {}, Redirect::null_device(), Redirect::null_device()});
    auto code = child->wait();
    ASSERT_TRUE(code) << c.name << ": " << code.error();
    EXPECT_EQ(*code, c.code) << c.name;
    EXPECT_EQ(child->try_wait().value(), c.code) << c.name << ": the status stays known";
  }
}

TEST(ChildProcess, StatusWithoutWaitingThenForcedTermination) {
  auto child = start({"/bin/sleep", {"30"}, {}, Redirect::null_device(), Redirect::null_device()});
  auto running = child->try_wait();
  ASSERT_TRUE(running) << running.error();
  // Success holding an empty optional means still running; an error would mean the status could
  // not be read.
  EXPECT_FALSE(running->has_value());
  EXPECT_FALSE(child->wait_for(std::chrono::milliseconds(20)));
  ASSERT_TRUE(child->kill());
  EXPECT_TRUE(child->wait_for(std::chrono::seconds(30))) << "wakes when the child ends";
  // sleep would end by itself after 30 seconds with code 0, so this value shows that the kill
  // ended it.
  EXPECT_EQ(child->wait().value(), static_cast<std::int32_t>(0x80000000u | SIGKILL));
  EXPECT_TRUE(child->kill()) << "an ended process is not an error";
}

TEST(ChildProcess, KillAndWaitFromOtherThreads) {
  auto child = start({"/bin/sleep", {"30"}, {}, Redirect::null_device(), Redirect::null_device()});
  std::vector<std::thread> waiters;
  std::vector<std::int32_t> codes(4, 0);
  for (std::size_t i = 0; i < codes.size(); ++i) {
    // Each thread writes its own element of a vector that no longer grows, so no lock is needed;
    // the codes are read after the joins. An error becomes -1, which differs from the expected
    // code.
    waiters.emplace_back([&, i] { codes[i] = child->wait().value_or(-1); });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(child->kill());
  for (auto& t : waiters) t.join();
  for (auto code : codes) EXPECT_EQ(code, static_cast<std::int32_t>(0x80000000u | SIGKILL));
}

TEST(ChildProcess, StartFailuresAreValues) {
  // A missing program and a missing working folder both come back from spawn itself, not as the
  // exit code of a started child.
  auto missing = ChildProcess::spawn({"/no/such/program", {}, {}, Redirect::null_device(), Redirect::null_device()});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
  auto bad_folder =
      ChildProcess::spawn({"/bin/true", {}, "/no/such/folder", Redirect::null_device(), Redirect::null_device()});
  ASSERT_FALSE(bad_folder);
  EXPECT_EQ(bad_folder.error(), "No such file or directory (os error 2)");
}

TEST(ChildProcess, CollectKeepsTheTailOfBothStreams) {
  // 200,000 bytes on each stream at once: reading both pipes together keeps the child from blocking.
  auto child = start({"/bin/sh",
                      {"-c",
                       "head -c 199999 /dev/zero | tr '\\0' a; echo -n Z; head -c 199999 /dev/zero | tr '\\0' b >&2; "
                       "echo -n Y >&2"},
                      {},
                      Redirect::pipe(),
                      Redirect::pipe()});
  // Of 200,000 bytes the last 1000 are kept: 999 letters and the closing Z or Y, which proves that
  // the end was not lost.
  auto out = child->collect(1000);
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(out->out, std::string(999, 'a') + "Z");
  EXPECT_EQ(out->err, std::string(999, 'b') + "Y");
}

}  // namespace
