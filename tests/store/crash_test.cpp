// A process saving entries in a loop is killed at random moments; every save that
// had answered must still be in the index afterwards.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <set>

#include "store/history_commands.h"
#include "store_test_support.h"

// POSIX leaves this declaration to the program; it is passed on so that the saver inherits the
// test's environment.
extern char** environ;

namespace store_test {
namespace {

// Runs the saver for `run_for`, kills it, and gives the ids it reported as saved.
std::vector<std::string> run_and_kill(const fs::path& config, int run, std::chrono::milliseconds run_for) {
  int out[2];
  // Both ends close on exec, but the copy made onto standard output does not carry the flag. The
  // saver therefore holds only its standard output, and once it is dead and the parent's write end
  // is closed, the pipe reports end of file.
  EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  const std::string run_text = std::to_string(run);
  // `argv` takes pointers to mutable characters, so the texts live in local strings that outlast
  // the spawn call.
  std::string program = STORE_SAVE_LOOP;
  std::string config_text = config.string();
  char* argv[] = {program.data(), config_text.data(), const_cast<char*>(run_text.c_str()), nullptr};
  pid_t pid = 0;
  EXPECT_EQ(::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);

  std::string received;
  // Appends at most one chunk of 4096 bytes and gives false on timeout, error or end of file.
  auto read_some = [&](int timeout_ms) {
    pollfd p{out[0], POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) <= 0) return false;
    char buffer[4096];
    const ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n <= 0) return false;
    received.append(buffer, static_cast<std::size_t>(n));
    return true;
  };
  const auto deadline = std::chrono::steady_clock::now() + run_for;
  while (std::chrono::steady_clock::now() < deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // The deadline can pass between the loop's check and this subtraction. A negative timeout
    // would make poll wait without limit, so it is raised to 0.
    read_some(static_cast<int>(std::max<long>(0, left.count())));
  }
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A saver that exited on its own would mean that this run tested no kill.
  EXPECT_TRUE(WIFSIGNALED(status)) << "the saver stopped by itself: status " << status;
  // Ids written just before the kill are still in the pipe and count as answered. The process has
  // been waited for, so nothing more can arrive and a timeout of 0 is enough.
  while (read_some(0)) {
  }
  ::close(out[0]);

  std::vector<std::string> ids;
  std::size_t start = 0;
  // Only ids ended by a newline count: "a\nb\nc" gives a and b, since the kill may have cut c
  // short.
  for (std::size_t end; (end = received.find('\n', start)) != std::string::npos; start = end + 1) {
    ids.push_back(received.substr(start, end - start));
  }
  return ids;
}

TEST(CrashSafety, EveryAnsweredSaveSurvivesAKill) {
  TempDir tmp;
  store::SettingsPrefs prefs;
  prefs.history_dir = (tmp.path() / "root").string();
  // The saver receives only the config folder and a run number, so the history folder has to reach
  // it through the settings file.
  ASSERT_TRUE(store::write_settings_file(tmp.path() / "config", prefs));
  const unsigned seed = std::random_device{}();
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> moment_ms(1, 120);
  // Grows over all 200 runs, so each kill is also checked against the saves of earlier runs.
  std::set<std::string> answered;
  const fs::path feature = tmp.path() / "root" / "replace";
  for (int run = 0; run < 200; ++run) {
    for (auto& id : run_and_kill(tmp.path() / "config", run, std::chrono::milliseconds(moment_ms(random)))) {
      answered.insert(std::move(id));
    }
    std::set<std::string> stored;
    // Read after the saver has been reaped, so no writer is at work on the index.
    for (const auto& e : store::read_history_index(feature)) stored.insert(e.id);
    for (const auto& id : answered) {
      ASSERT_TRUE(stored.contains(id)) << id << " lost after kill " << run << " (seed " << seed << ")";
    }
  }
  // A very short run may answer nothing, but if none did, the loop above would have proved
  // nothing.
  EXPECT_FALSE(answered.empty());

  // Every killed save that was writing left a full-size temporary index; the next
  // write of the folder removes them all.
  std::mutex history_lock;
  store::SaveHistoryRequest request;
  request.id = "after";
  request.mime_type = "image/png";
  request.image_base64 = "aGk=";
  ASSERT_TRUE(store::history_save({tmp.path() / "config", {}}, history_lock, request));
  for (const auto& e : fs::directory_iterator(feature)) {
    EXPECT_FALSE(e.path().filename().string().ends_with(".tmp")) << e.path();
  }
}

// A process id that no process has: a child that has been waited for.
pid_t ended_process() {
  const pid_t pid = ::fork();
  // `_exit` skips the exit handlers and buffered output that the child inherited from the test
  // process. Until the wait below, the ended child would remain as a zombie and its id would still
  // be in use.
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

using Leftovers = CommandFixture;

TEST_F(Leftovers, TheNextWriteOfAFolderRemovesTheTemporaryFilesOfEndedWriters) {
  const pid_t gone = ended_process();
  struct Case {
    const char* command;
    const char* args;
    fs::path folder;
    const char* file;
  };
  // The delete names an unknown id, so the clean-up must not depend on a record being found. The
  // last case covers the config folder instead of a feature folder.
  const Case cases[] = {
      {"history_save",
       R"({"request":{"id":"a1","prompt":"","model":"m","mimeType":"image/png","imageBase64":"aGk=","refCount":0,)"
       R"("thumbBase64":""}})",
       feature("replace"), "history.json"},
      {"history_delete", R"({"feature":"replace","request":{"id":"zz","fileName":"zz.png"}})", feature("replace"),
       "history.json"},
      {"settings_save_prefs", R"({"prefs":{"theme":"dark"}})", config, "settings.json"},
  };
  for (const auto& c : cases) {
    // The first two names differ only in the process id: `gone` has ended, while the test's parent
    // is still running. The third has no process id at all.
    const fs::path stale = c.folder / fmt::format(".{}.{}-1700000000000-3.tmp", c.file, gone);
    const fs::path live = c.folder / fmt::format(".{}.{}-1700000000000-3.tmp", c.file, ::getppid());
    const fs::path users = c.folder / fmt::format(".{}.mine.tmp", c.file);
    for (const auto& p : {stale, live, users}) write_file(p, std::string(4096, 'x'));
    const Answer a = call(c.command, c.args);
    ASSERT_TRUE(a.ok) << c.command << ": " << a.error;
    EXPECT_FALSE(fs::exists(stale)) << c.command;
    EXPECT_TRUE(fs::exists(live)) << c.command << ": a running process's file";
    EXPECT_TRUE(fs::exists(users)) << c.command << ": not a name of ours";
  }
}

}  // namespace
}  // namespace store_test
