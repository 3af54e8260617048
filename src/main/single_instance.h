// One running instance per user: a lock file decides who runs, a Unix-domain
// socket beside it carries a later launch's arguments and working folder to it.
// Both live in a folder that only this user can enter; the socket's other end is
// checked to be this user's on both sides before anything is handed over.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace studio {

struct Launch {
  std::vector<std::string> args;
  std::string cwd;
};

class SingleInstance {
 public:
  enum class Role {
    primary,      // holds the lock and listens for later launches
    handed_over,  // another instance of this user runs and has this launch: end now
    unguarded,    // no guard could be set up or reached: run anyway (see reason())
  };

  // Takes the lock in `dir` (the runtime folder, or why there is none). When an
  // instance of this user holds it, hands `launch` over to it.
  SingleInstance(const std::expected<std::filesystem::path, std::string>& dir, const std::string& identifier,
                 const Launch& launch);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  Role role() const { return role_; }
  // Why the guard is off, for the start-up message.
  const std::string& reason() const { return reason_; }
  // Primary only: calls `on_launch` on the main loop for every later launch.
  void listen(std::function<void(Launch)> on_launch);

 private:
  void become_primary();
  void hand_over(const Launch& launch);
  void unguarded(std::string reason);

  Role role_ = Role::unguarded;
  std::string reason_;
  int lock_fd_ = -1;
  int listen_fd_ = -1;
  unsigned source_ = 0;
  std::filesystem::path socket_path_;
  std::function<void(Launch)> on_launch_;
  static int on_readable(int fd, unsigned condition, void* self);
};

// The folder for the lock and the socket: $XDG_RUNTIME_DIR, else
// $TMPDIR/quillaro-<uid> (created with mode 0700). A folder counts only when it is
// this user's own, not a link, with mode 0700, and short enough for the socket's
// address; otherwise the error says why none did.
std::expected<std::filesystem::path, std::string> runtime_dir(const std::string& identifier);

}  // namespace studio
