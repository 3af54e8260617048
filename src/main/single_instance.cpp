/*
 * Keeps one process per lock file and sends a later process's arguments and working folder to it
 * as one JSON message over a Unix stream socket. The constructor decides by a file lock: the
 * holder binds and listens, another process connects, writes and closes. Clients that connect
 * before `listen` hooks the socket into the GLib main loop wait in the backlog. From then on
 * `on_readable` takes one client per call and passes the parsed launch to the callback.
 */
#include "main/single_instance.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "core/json.h"

namespace studio {
namespace {

// The zeroed struct and the size minus one keep `sun_path` terminated, so a path must fit in 107
// bytes on Linux.
sockaddr_un socket_address(const std::filesystem::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  return addr;
}

std::string launch_json(const Launch& launch) {
  core::json::Writer w;
  w.begin_object();
  w.key("args");
  w.begin_array();
  for (const auto& a : launch.args) w.string(a);
  w.end_array();
  w.key("cwd");
  w.string(launch.cwd);
  w.end_object();
  return w.take();
}

// Never fails: text that is not a JSON object gives an empty launch, and entries of another type
// are skipped, so args `["a", 3, "b"]` become a and b.
Launch parse_launch(const std::string& text) {
  Launch launch;
  auto doc = core::json::parse(text);
  if (!doc || !doc->is_object()) return launch;
  if (const auto* args = doc->find("args"); args && args->is_array()) {
    for (const auto& a : args->items) {
      if (a.is_string()) launch.args.push_back(a.text);
    }
  }
  if (const auto* cwd = doc->find("cwd"); cwd && cwd->is_string()) launch.cwd = cwd->text;
  return launch;
}

// When each connect fails at once, the 50 tries with 100 ms pauses last about five seconds. True
// means the whole message was sent, not that it was acted on.
bool hand_over(const std::filesystem::path& socket_path, const Launch& launch) {
  const std::string message = launch_json(launch);
  // The running instance may still be binding its socket: retry for a moment.
  for (int attempt = 0; attempt < 50; ++attempt) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const auto addr = socket_address(socket_path);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
      std::size_t sent = 0;
      while (sent < message.size()) {
        // `send` may accept only part of the message, hence the loop. MSG_NOSIGNAL turns a closed
        // peer into an error instead of a SIGPIPE that would end the process.
        const ssize_t n = send(fd, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
      }
      // Closing also marks the end of the message, which carries no length: the receiver reads
      // until end of stream.
      close(fd);
      return sent == message.size();
    }
    close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

}  // namespace

std::filesystem::path runtime_dir() {
  if (const char* dir = std::getenv("XDG_RUNTIME_DIR"); dir && *dir) return dir;
  auto dir = std::filesystem::temp_directory_path() / ("quillaro-" + std::to_string(getuid()));
  mkdir(dir.c_str(), 0700);
  return dir;
}

SingleInstance::SingleInstance(const std::filesystem::path& dir, const std::string& identifier, const Launch& launch)
    : socket_path_(dir / (identifier + ".sock")) {
  const auto lock_path = dir / (identifier + ".lock");
  lock_fd_ = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  // The kernel drops the lock when its holder ends, even by a crash, so a leftover lock file
  // blocks nobody.
  if (lock_fd_ >= 0 && flock(lock_fd_, LOCK_EX | LOCK_NB) == 0) {
    primary_ = true;
    // Must follow the lock, or it could remove a live instance's socket; without it `bind` would
    // fail on the existing path.
    unlink(socket_path_.c_str());  // left by an instance that ended without cleaning up
    listen_fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const auto addr = socket_address(socket_path_);
    // The mask is process-wide, so it is put back straight after `bind`, which creates the socket
    // file.
    const mode_t old_mask = umask(0077);  // only this user may connect
    const bool bound = listen_fd_ >= 0 && bind(listen_fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    umask(old_mask);
    if (!bound || ::listen(listen_fd_, 8) != 0) {
      if (listen_fd_ >= 0) close(listen_fd_);
      listen_fd_ = -1;
    }
    return;
  }
  // Another instance holds the lock (or the folder is unusable): hand over and end.
  primary_ = false;
  hand_over(socket_path_, launch);
}

// The source goes before its descriptor is closed, so the loop never polls a closed one. The lock
// goes last: a successor could otherwise bind a new socket that this `unlink` would delete.
SingleInstance::~SingleInstance() {
  if (source_) g_source_remove(source_);
  if (listen_fd_ >= 0) {
    close(listen_fd_);
    unlink(socket_path_.c_str());
  }
  if (lock_fd_ >= 0) close(lock_fd_);
}

void SingleInstance::listen(std::function<void(Launch)> on_launch) {
  if (listen_fd_ < 0) return;
  on_launch_ = std::move(on_launch);
  source_ = g_unix_fd_add(listen_fd_, G_IO_IN, reinterpret_cast<GUnixFDSourceFunc>(&SingleInstance::on_readable), this);
}

int SingleInstance::on_readable(int fd, unsigned, void* data) {
  auto* self = static_cast<SingleInstance*>(data);
  const int client = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
  if (client < 0) return G_SOURCE_CONTINUE;
  // Only a launch by the same user is heard.
  ucred peer{};
  socklen_t length = sizeof peer;
  if (getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != getuid()) {
    close(client);
    return G_SOURCE_CONTINUE;
  }
  // This runs on the main loop, so a silent client may hold each `recv` for one second at most;
  // whatever arrived by then is parsed.
  timeval timeout{1, 0};
  setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  std::string message;
  char buffer[4096];
  ssize_t n;
  while (message.size() < (1 << 20) && (n = recv(client, buffer, sizeof buffer, 0)) > 0) {
    message.append(buffer, static_cast<std::size_t>(n));
  }
  close(client);
  if (self->on_launch_) self->on_launch_(parse_launch(message));
  return G_SOURCE_CONTINUE;
}

}  // namespace studio
