// The single-instance guard on Linux: a lock file decides who runs, a Unix-domain
// socket beside it carries a later launch's arguments and working folder to it.
// Both live in a folder that only this user can enter; the socket's other end is
// checked to be this user's on both sides before anything is handed over. Later
// launches are heard on the GLib main loop.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "platform/single_instance.h"

namespace platform::gtk {

class SocketSingleInstance : public SingleInstance {
 public:
  // Takes the lock in `dir` (the runtime folder, or why there is none). When an
  // instance of this user holds it, hands `launch` over to it.
  SocketSingleInstance(const std::expected<std::filesystem::path, std::string>& dir, const std::string& identifier,
                       const Launch& launch);
  ~SocketSingleInstance() override;
  SocketSingleInstance(const SocketSingleInstance&) = delete;
  SocketSingleInstance& operator=(const SocketSingleInstance&) = delete;

  Role role() const override { return role_; }
  const std::string& reason() const override { return reason_; }
  void listen(std::function<void(Launch)> on_launch) override;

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

}  // namespace platform::gtk
