/*
 * Checks where the per-user configuration folder is looked for: first XDG_CONFIG_HOME, then HOME,
 * then the password database. The last test takes all three away in a child process and expects an
 * error, not a folder elsewhere.
 */
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/paths.h"
#include "support/scoped_env.h"

namespace {

namespace fs = std::filesystem;

using test_support::ScopedEnv;

// Empty when the user has no entry or the entry has no home; the table test insists on a value
// before relying on it.
std::string password_home() {
  const passwd* entry = ::getpwuid(::getuid());
  return entry && entry->pw_dir ? entry->pw_dir : "";
}

TEST(UserConfigDir, Sources) {
  struct Case {
    const char* what;
    std::optional<std::string> xdg_config_home;
    std::optional<std::string> home;
    std::string expected;
  };
  // nullopt leaves a variable unset, while "" sets it to nothing; both must lead to the next
  // source.
  const Case cases[] = {
      {"XDG_CONFIG_HOME first", "/xdg", "/home/u", "/xdg/com.example"},
      {"HOME without XDG_CONFIG_HOME", std::nullopt, "/home/u", "/home/u/.config/com.example"},
      {"a relative XDG_CONFIG_HOME is ignored", "relative", "/home/u", "/home/u/.config/com.example"},
      {"empty variables are ignored", "", "", password_home() + "/.config/com.example"},
      {"neither: the password database's home", std::nullopt, std::nullopt, password_home() + "/.config/com.example"},
  };
  ASSERT_FALSE(password_home().empty()) << "the test user needs an entry in the password database";
  for (const auto& c : cases) {
    ScopedEnv env;
    env.set("XDG_CONFIG_HOME", c.xdg_config_home);
    env.set("HOME", c.home);
    auto dir = platform::user_config_dir("com.example");
    ASSERT_TRUE(dir.has_value()) << c.what << ": " << dir.error();
    EXPECT_EQ(*dir, fs::path(c.expected)) << c.what;
    EXPECT_FALSE(dir->string().starts_with(fs::temp_directory_path().string())) << c.what << ": a shared folder";
  }
}

// A user without a home folder anywhere gets no per-user folder, never a shared one.
// Needs a second user id: the check runs in a child as an id that the password
// database does not know.
TEST(UserConfigDir, NoHomeAnywhereIsAFailure) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a child as a user id without a password entry";
  constexpr uid_t kUnknownUid = 54321;
  ASSERT_EQ(::getpwuid(kUnknownUid), nullptr) << "uid " << kUnknownUid << " is known here";
  // The child reports its result as text through the pipe, because a failed expectation in a
  // forked process would not reach the parent's test run.
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipe_fds[0]);
    // The group has to change first: once the process has given up root's user id, it may no
    // longer change its group.
    if (::setresgid(kUnknownUid, kUnknownUid, kUnknownUid) != 0 ||
        ::setresuid(kUnknownUid, kUnknownUid, kUnknownUid) != 0) {
      ::_exit(2);
    }
    ::unsetenv("HOME");
    ::unsetenv("XDG_CONFIG_HOME");
    auto dir = platform::user_config_dir("com.example");
    // The prefix lets the parent tell a folder from an error message.
    const std::string answer = dir ? "dir:" + dir->string() : "error:" + dir.error();
    (void)!::write(pipe_fds[1], answer.data(), answer.size());
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string answer;
  char buffer[512];
  // Reading ends when no write end is open, which is why the parent closed its own above.
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
    answer.append(buffer, static_cast<std::size_t>(n));
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child could not become uid " << kUnknownUid;
  EXPECT_EQ(answer,
            "error:no home folder: HOME and XDG_CONFIG_HOME are unset and the password database has no home for uid "
            "54321");
}

}  // namespace
