/*
 * Checks the guard that lets one instance run per user, and the choice of the folder that holds
 * its socket and lock. The first guard in a folder becomes primary and listens; a later one hands
 * over its arguments and working folder, which the first hears once the main loop turns. Where the
 * folder or the other side cannot be used, the launch must go on unguarded and give a reason.
 * Tests that need a second user fork a child and are skipped without root.
 */
#include "platform/gtk/single_instance.h"

#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <optional>

#include "support/command_harness.h"
#include "support/scoped_env.h"

namespace {

namespace fs = std::filesystem;
using platform::Launch;
using platform::gtk::runtime_dir;
using Guard = platform::gtk::SocketSingleInstance;
using Role = platform::SingleInstance::Role;
using test_support::TempDir;

// Also the stem of the file names that the tests build themselves: this plus ".sock" and ".lock".
constexpr const char* kIdentifier = "com.example.guard";
constexpr uid_t kOtherUid = 54321;

using test_support::ScopedEnv;

// The mode is set separately because the process's umask affects what create_directories gives.
fs::path private_folder(const fs::path& path) {
  fs::create_directories(path);
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::replace);
  return path;
}

// Runs the main loop until `done` or two seconds have passed.
template <class Done>
void spin_until(Done done) {
  // The loop below turns without blocking, so the deadline is checked even when no event ever
  // comes.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (!done() && std::chrono::steady_clock::now() < until) g_main_context_iteration(nullptr, FALSE);
}

// A later launch of the same user reaches the running one, which hears its arguments.
TEST(SingleInstance, HandsALaunchOverToTheRunningInstance) {
  TempDir dir;
  const fs::path run = private_folder(dir / "run");
  Guard first(run, kIdentifier, {});
  ASSERT_EQ(first.role(), Role::primary) << first.reason();
  std::optional<Launch> heard;
  first.listen([&](Launch l) { heard = std::move(l); });
  Guard second(run, kIdentifier, {{"quillaro-studio", "--flag"}, "/work"});
  // The role is settled in the constructor, before this test turns the main loop, so handing over
  // must not wait for the callback to run.
  EXPECT_EQ(second.role(), Role::handed_over) << second.reason();
  spin_until([&] { return heard.has_value(); });
  ASSERT_TRUE(heard);
  EXPECT_EQ(heard->args, (std::vector<std::string>{"quillaro-studio", "--flag"}));
  EXPECT_EQ(heard->cwd, "/work");
}

// Where no guard can be set up the program starts anyway, at once, and says why: it
// never ends as if it had handed over.
TEST(SingleInstance, AnUnusableFolderStartsWithoutTheGuard) {
  TempDir dir;
  test_support::write_file(dir / "a-file", "");
  // The first case passes on an error from the folder search, which the guard has to accept in
  // place of a folder. The 120-character name alone is longer than the 108 bytes Linux has for a
  // socket path.
  const struct {
    const char* what;
    std::expected<fs::path, std::string> folder;
  } cases[] = {
      {"no runtime folder", std::unexpected(std::string("no private runtime folder"))},
      {"a missing folder", dir / "missing"},
      {"a file in the folder's place", dir / "a-file"},
      {"a socket path longer than an address holds", private_folder(dir / std::string(120, 'd'))},
  };
  for (const auto& c : cases) {
    const auto began = std::chrono::steady_clock::now();
    Guard guard(c.folder, kIdentifier, {});
    EXPECT_EQ(guard.role(), Role::unguarded) << c.what;
    EXPECT_FALSE(guard.reason().empty()) << c.what;
    // A guard that cannot work must not hold up the start with retries or waiting.
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(1)) << c.what;
  }
}

TEST(RuntimeDir, FolderChoice) {
  TempDir dir;
  const fs::path tmp = private_folder(dir / "tmp");
  // The user id in the name keeps the fallback folders of different users apart in one shared
  // temporary folder.
  const fs::path fallback = tmp / ("quillaro-" + std::to_string(::getuid()));
  const fs::path xdg = private_folder(dir / "xdg");
  const fs::path open_xdg = dir / "open-xdg";
  fs::create_directories(open_xdg);
  fs::permissions(open_xdg, fs::perms::all, fs::perm_options::replace);
  // Private, but too long: the 100 characters, a slash and the 22 of "com.example.guard.sock" come
  // to 123, over the 108 bytes of a Linux socket address.
  const fs::path long_xdg = private_folder(dir / std::string(100, 'x'));
  struct Case {
    const char* what;
    std::optional<std::string> xdg_runtime_dir;
    fs::path expected;
  };
  const Case cases[] = {
      {"XDG_RUNTIME_DIR when it is private", xdg.string(), xdg},
      {"without XDG_RUNTIME_DIR the fallback", std::nullopt, fallback},
      {"a relative XDG_RUNTIME_DIR is ignored", "relative", fallback},
      {"an XDG_RUNTIME_DIR that others may enter is not used", open_xdg.string(), fallback},
      {"an XDG_RUNTIME_DIR too long for the socket address is not used", long_xdg.string(), fallback},
  };
  // The first case that falls back creates the folder, and the later ones find it there, so both
  // making it and accepting it again are covered.
  for (const auto& c : cases) {
    ScopedEnv env;
    env.set("TMPDIR", tmp.string());
    env.set("XDG_RUNTIME_DIR", c.xdg_runtime_dir);
    auto chosen = runtime_dir(kIdentifier);
    ASSERT_TRUE(chosen.has_value()) << c.what << ": " << chosen.error();
    EXPECT_EQ(*chosen, c.expected) << c.what;
  }
  struct stat st {};
  ASSERT_EQ(::lstat(fallback.c_str(), &st), 0);
  // The mask drops the file type and keeps the special bits, so a set sticky or set-id bit would
  // fail too.
  EXPECT_EQ(st.st_mode & 07777, 0700u) << "the fallback is created private";
}

// A fallback folder that is not this user's own with mode 0700 is refused, whoever made it.
TEST(RuntimeDir, ForeignOrOpenFallbackIsRefused) {
  TempDir dir;
  const fs::path tmp = private_folder(dir / "tmp");
  const fs::path fallback = tmp / ("quillaro-" + std::to_string(::getuid()));
  ScopedEnv env;
  env.set("TMPDIR", tmp.string());
  env.set("XDG_RUNTIME_DIR", std::nullopt);

  fs::create_directory(fallback);
  fs::permissions(fallback, fs::perms::all, fs::perm_options::replace);
  auto open = runtime_dir(kIdentifier);
  ASSERT_FALSE(open.has_value()) << "used " << *open;
  // The message names the mode found, so the refusal is known to come from the permissions.
  EXPECT_NE(open.error().find("has mode 777"), std::string::npos) << open.error();

  fs::remove(fallback);
  // The link leads to a private folder of this same user. Checking what it points to would find
  // nothing wrong, so the link itself has to be looked at.
  fs::create_symlink(private_folder(dir / "elsewhere"), fallback);
  EXPECT_FALSE(runtime_dir(kIdentifier).has_value()) << "a link in the folder's place";

  // Placed this late so that the two checks above run without root as well.
  if (::geteuid() != 0) GTEST_SKIP() << "a folder of another user needs root to make";
  fs::remove(fallback);
  private_folder(fallback);
  // The mode stays 0700, which leaves the owner as the one thing wrong.
  ASSERT_EQ(::chown(fallback.c_str(), kOtherUid, kOtherUid), 0);
  auto foreign = runtime_dir(kIdentifier);
  ASSERT_FALSE(foreign.has_value()) << "used " << *foreign;
  EXPECT_NE(foreign.error().find("belongs to uid 54321"), std::string::npos) << foreign.error();
}

// Another user who holds the lock and listens on the socket gets nothing: the
// launch's arguments and working folder stay with it, and it starts on its own.
TEST(SingleInstance, AnotherUsersListenerGetsNothing) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the other side as another user id";
  TempDir dir;
  const fs::path shared = dir / "shared";
  fs::create_directories(shared);
  fs::permissions(shared, fs::perms::all, fs::perm_options::replace);
  // The outer folder is opened as well, or the other user could not reach the shared one inside
  // it.
  fs::permissions(dir.path(), fs::perms::all, fs::perm_options::replace);
  const fs::path socket_path = shared / (std::string(kIdentifier) + ".sock");
  const fs::path lock_path = shared / (std::string(kIdentifier) + ".lock");

  // The first pipe tells when the other side is listening; the second brings back whatever it
  // receives.
  int ready[2], heard[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(heard), 0);
  const pid_t other = ::fork();
  ASSERT_GE(other, 0);
  if (other == 0) {
    // The other user: takes the lock, listens, and reports every byte it receives.
    ::close(ready[0]);
    ::close(heard[0]);
    // Group before user, since the right to change groups goes with root's user id. Each failure
    // has its own exit status.
    if (::setresgid(kOtherUid, kOtherUid, kOtherUid) != 0 || ::setresuid(kOtherUid, kOtherUid, kOtherUid) != 0)
      ::_exit(2);
    // The descriptor is left open on purpose: the lock lasts as long as it does, here until the
    // child is killed.
    const int lock = ::open(lock_path.c_str(), O_RDWR | O_CREAT, 0666);
    if (lock < 0 || ::flock(lock, LOCK_EX) != 0) ::_exit(3);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The address starts out zeroed and its last byte is never written, so the path stays
    // terminated.
    std::strncpy(addr.sun_path, socket_path.c_str(), sizeof addr.sun_path - 1);
    if (::bind(listener, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) ::_exit(4);
    ::chmod(socket_path.c_str(), 0777);
    if (::listen(listener, 8) != 0) ::_exit(5);
    (void)!::write(ready[1], "r", 1);
    // The child stays in this loop until it is killed, so it never returns into the test
    // framework.
    for (;;) {
      const int client = ::accept(listener, nullptr, nullptr);
      if (client < 0) ::_exit(6);
      char buffer[4096];
      for (ssize_t n; (n = ::read(client, buffer, sizeof buffer)) > 0;)
        (void)!::write(heard[1], buffer, static_cast<std::size_t>(n));
      ::close(client);
    }
  }
  ::close(ready[1]);
  ::close(heard[1]);
  char signal = 0;
  // Waits until the socket is listening, so the guard below cannot come too early. If the child
  // fails first, its end of the pipe closes and the read gives 0.
  ASSERT_EQ(::read(ready[0], &signal, 1), 1) << "the other user could not listen";

  Guard victim(shared, kIdentifier, {{"quillaro-studio", "secret-argument"}, "/home/victim/private"});
  EXPECT_EQ(victim.role(), Role::unguarded);
  // The reason names the owner of the other side, which shows that the guard noticed who was
  // listening.
  EXPECT_NE(victim.reason().find("uid 54321"), std::string::npos) << victim.reason();

  ::kill(other, SIGKILL);
  ::waitpid(other, nullptr, 0);
  // With the child gone and this process's write end closed, the read reaches an end after all
  // that was sent, so an empty text means that nothing came.
  std::string received;
  char buffer[4096];
  for (ssize_t n; (n = ::read(heard[0], buffer, sizeof buffer)) > 0;)
    received.append(buffer, static_cast<std::size_t>(n));
  ::close(ready[0]);
  ::close(heard[0]);
  EXPECT_EQ(received, "") << "the other user received the launch";
}

// With a runtime folder too long for a socket address, the guard still works in the
// fallback: an instance that ended without cleaning up leaves nothing in the way,
// and a later launch reaches the running one.
TEST(SingleInstance, ARuntimeFolderTooLongFallsBackCleanly) {
  TempDir dir;
  ScopedEnv env;
  env.set("TMPDIR", private_folder(dir / "tmp").string());
  env.set("XDG_RUNTIME_DIR", private_folder(dir / std::string(100, 'r')).string());
  const auto run = runtime_dir(kIdentifier);
  ASSERT_TRUE(run.has_value()) << run.error();
  // Strictly less, so that the terminating zero fits in the address too.
  EXPECT_LT((*run / (std::string(kIdentifier) + ".sock")).native().size(), sizeof(sockaddr_un::sun_path));

  {
    Guard crashed(run, kIdentifier, {});
    ASSERT_EQ(crashed.role(), Role::primary) << crashed.reason();
    // Ends without cleaning up, as a killed process does: its socket stays.
    ::link((*run / (std::string(kIdentifier) + ".sock")).c_str(), (*run / "stale").c_str());
  }
  // The hard link kept the socket file under a second name while the guard ended; renaming it back
  // leaves a socket that nobody listens on.
  fs::rename(*run / "stale", *run / (std::string(kIdentifier) + ".sock"));

  // Must become primary over the leftover socket: a socket file alone does not mean that an
  // instance is running.
  Guard first(run, kIdentifier, {});
  ASSERT_EQ(first.role(), Role::primary) << first.reason();
  std::optional<Launch> heard;
  first.listen([&](Launch l) { heard = std::move(l); });
  const auto began = std::chrono::steady_clock::now();
  Guard later(run, kIdentifier, {{"again"}, "/"});
  EXPECT_EQ(later.role(), Role::handed_over) << later.reason();
  // Reaching the running instance has to work at the first attempt, without waiting out the old
  // socket.
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(1));
  spin_until([&] { return heard.has_value(); });
  ASSERT_TRUE(heard);
  EXPECT_EQ(heard->args, std::vector<std::string>{"again"});
}

}  // namespace
