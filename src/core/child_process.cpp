#include "core/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
// This glibc's header declares the pidfd calls without C linkage.
extern "C" {
#include <sys/pidfd.h>
}

#include <cerrno>
#include <system_error>

#include "core/files.h"

extern char** environ;

namespace core {
namespace {

std::string system_message(int error) { return system_error_text(error); }

// The exit code of a reaped child; a signal death sets the top bit.
std::int32_t exit_code_of(const siginfo_t& info) {
  if (info.si_code == CLD_EXITED) return info.si_status;
  return static_cast<std::int32_t>(0x80000000u | static_cast<std::uint32_t>(info.si_status));
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Owns the spawn attribute objects for the length of one start.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  int pipe_out[2] = {-1, -1};
  int pipe_err[2] = {-1, -1};
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    for (int* fd : {&pipe_out[0], &pipe_out[1], &pipe_err[0], &pipe_err[1]}) close_fd(*fd);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // Adds the file actions of one stream; 0 or an errno value.
  int redirect(int target, const Redirect& r, int (&pipe_fds)[2]) {
    switch (r.kind) {
      case Redirect::Kind::inherit: return 0;
      case Redirect::Kind::null_device:
        return posix_spawn_file_actions_addopen(&actions, target, "/dev/null", O_WRONLY, 0);
      case Redirect::Kind::file:
        return posix_spawn_file_actions_addopen(&actions, target, r.path.c_str(),
                                                O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0644);
      case Redirect::Kind::pipe:
        if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return errno;
        return posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], target);
    }
    return EINVAL;
  }
};

}  // namespace

std::expected<std::shared_ptr<ChildProcess>, std::string> ChildProcess::spawn(const SpawnRequest& request) {
  SpawnSetup setup;
  if (int e = setup.redirect(STDOUT_FILENO, request.out, setup.pipe_out)) return std::unexpected(system_message(e));
  if (int e = setup.redirect(STDERR_FILENO, request.err, setup.pipe_err)) return std::unexpected(system_message(e));
  if (!request.working_dir.empty()) {
    if (int e = posix_spawn_file_actions_addchdir_np(&setup.actions, request.working_dir.c_str())) {
      return std::unexpected(system_message(e));
    }
  }
  // The child starts with no blocked signals and default handlers, whatever this
  // process has set up for itself (an ignored SIGPIPE would otherwise carry over).
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&setup.attributes, &none);
  posix_spawnattr_setsigdefault(&setup.attributes, &all);
  posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> storage;
  storage.reserve(request.args.size() + 1);
  storage.push_back(request.program.string());
  storage.insert(storage.end(), request.args.begin(), request.args.end());
  std::vector<char*> argv;
  argv.reserve(storage.size() + 1);
  for (auto& a : storage) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = -1;
  if (int e = posix_spawn(&pid, storage[0].c_str(), &setup.actions, &setup.attributes, argv.data(), environ)) {
    return std::unexpected(system_message(e));
  }
  // The child cannot be reaped before we wait for it, so its pid is still ours here.
  const int pidfd = pidfd_open(pid, 0);
  if (pidfd < 0) {
    const int e = errno;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return std::unexpected(system_message(e));
  }
  close_fd(setup.pipe_out[1]);
  close_fd(setup.pipe_err[1]);
  std::shared_ptr<ChildProcess> child(new ChildProcess(pid, pidfd, setup.pipe_out[0], setup.pipe_err[0]));
  setup.pipe_out[0] = setup.pipe_err[0] = -1;
  return child;
}

ChildProcess::~ChildProcess() {
  close_fd(out_fd_);
  close_fd(err_fd_);
  {
    std::lock_guard lock(mutex_);
    (void)poll_locked();
  }
  ::close(pidfd_);
}

std::expected<std::optional<std::int32_t>, std::string> ChildProcess::poll_locked() {
  if (status_) return status_;
  siginfo_t info{};
  for (;;) {
    if (::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd_), &info, WEXITED | WNOHANG) == 0) break;
    if (errno != EINTR) return std::unexpected(system_message(errno));
  }
  if (info.si_pid == 0) return std::optional<std::int32_t>{};
  status_ = exit_code_of(info);
  return status_;
}

std::expected<std::optional<std::int32_t>, std::string> ChildProcess::try_wait() {
  std::lock_guard lock(mutex_);
  return poll_locked();
}

std::expected<std::int32_t, std::string> ChildProcess::wait() {
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      auto status = poll_locked();
      if (!status) return std::unexpected(status.error());
      if (*status) return **status;
    }
    // The pid file descriptor turns readable when the child ends; wait without the lock.
    pollfd p{pidfd_, POLLIN, 0};
    if (::poll(&p, 1, -1) < 0 && errno != EINTR) return std::unexpected(system_message(errno));
  }
}

bool ChildProcess::wait_for(std::chrono::milliseconds limit) {
  {
    std::lock_guard lock(mutex_);
    if (status_) return true;
  }
  pollfd p{pidfd_, POLLIN, 0};
  return ::poll(&p, 1, static_cast<int>(limit.count())) > 0;
}

std::expected<void, std::string> ChildProcess::kill() {
  std::lock_guard lock(mutex_);
  if (status_) return {};
  if (pidfd_send_signal(pidfd_, SIGKILL, nullptr, 0) != 0 && errno != ESRCH) {
    return std::unexpected(system_message(errno));
  }
  return {};
}

std::expected<CapturedOutput, std::string> ChildProcess::collect(std::size_t keep_bytes) {
  CapturedOutput captured;
  struct Stream {
    int* fd;
    std::string* text;
  };
  Stream streams[2] = {{&out_fd_, &captured.out}, {&err_fd_, &captured.err}};
  char buffer[16384];
  for (;;) {
    pollfd fds[2];
    Stream* which[2];
    nfds_t count = 0;
    for (auto& s : streams) {
      if (*s.fd < 0) continue;
      fds[count] = {*s.fd, POLLIN, 0};
      which[count++] = &s;
    }
    if (count == 0) break;
    if (::poll(fds, count, -1) < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(system_message(errno));
    }
    for (nfds_t i = 0; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        close_fd(*which[i]->fd);
        continue;
      }
      std::string& text = *which[i]->text;
      text.append(buffer, static_cast<std::size_t>(n));
      if (text.size() > 2 * keep_bytes) text.erase(0, text.size() - keep_bytes);
    }
  }
  for (auto& s : streams) {
    if (s.text->size() > keep_bytes) s.text->erase(0, s.text->size() - keep_bytes);
  }
  auto code = wait();
  if (!code) return std::unexpected(code.error());
  captured.exit_code = *code;
  return captured;
}

}  // namespace core
