/*
 * Settles at construction which role this launch has: whoever gets the file lock binds the socket
 * and becomes primary, and a launch that finds the lock taken sends its arguments there as JSON. A
 * failure along either path ends in the unguarded role with a reason, never in an exception thrown
 * on purpose. The lock, not the socket file, is the proof that an instance runs, so a socket file
 * is replaced or removed only while the lock is held. After construction, the primary must call
 * listen before waiting launches are read.
 */
#include "platform/gtk/single_instance.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "core/files.h"
#include "core/json.h"

namespace platform::gtk {
namespace {

std::filesystem::path socket_path_in(const std::filesystem::path& dir, const std::string& identifier) {
  return dir / (identifier + ".sock");
}

// The address of `path`, or nullopt when it does not fit (it is never cut short:
// a cut path names another socket).
std::optional<sockaddr_un> socket_address(const std::filesystem::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The terminating zero must fit too, hence >=: with Linux's 108-byte sun_path the longest path
  // accepted is 107 bytes.
  if (path.native().size() >= sizeof addr.sun_path) return std::nullopt;
  std::memcpy(addr.sun_path, path.c_str(), path.native().size() + 1);
  return addr;
}

// The user id at the other end of a connected socket.
std::optional<uid_t> peer_uid(int fd) {
  // The kernel fills in these credentials, so the other process cannot claim another uid in what
  // it sends.
  ucred peer{};
  socklen_t length = sizeof peer;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) return std::nullopt;
  return peer.uid;
}

// The key names and types here are the ones parse_launch looks for; change both together.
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

// Reads leniently: text that is not a JSON object gives an empty Launch, and entries of the wrong
// type are skipped. {"args":["a",1],"cwd":"/x"} gives args {"a"} and cwd "/x".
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

// Why `dir` is not a folder of this user's own that no one else may enter; nullopt when it is.
std::optional<std::string> not_private(const std::filesystem::path& dir) {
  struct stat st {};
  // lstat looks at the link itself, so a symbolic link fails the folder test below even when it
  // points to a private folder.
  if (::lstat(dir.c_str(), &st) != 0) return fmt::format("{}: {}", dir.string(), core::system_error_text(errno));
  if (!S_ISDIR(st.st_mode)) return fmt::format("{} is not a folder", dir.string());
  if (st.st_uid != ::getuid()) return fmt::format("{} belongs to uid {}", dir.string(), st.st_uid);
  // The mask keeps the setuid, setgid and sticky bits, so mode 1700 is refused as well as 0755.
  if ((st.st_mode & 07777) != 0700) return fmt::format("{} has mode {:o}, not 700", dir.string(), st.st_mode & 07777);
  return std::nullopt;
}

std::optional<std::string> unusable(const std::filesystem::path& dir, const std::string& identifier) {
  if (auto why = not_private(dir)) return why;
  if (!socket_address(socket_path_in(dir, identifier))) {
    return fmt::format("{} is too long for a socket address", socket_path_in(dir, identifier).string());
  }
  return std::nullopt;
}

std::filesystem::path temp_root() {
  std::error_code ec;
  std::filesystem::path root = std::filesystem::temp_directory_path(ec);
  // A relative folder would make the socket's path depend on each launch's working folder, and two
  // launches could miss each other.
  if (!ec && root.is_relative()) root = std::filesystem::absolute(root, ec);
  return ec ? std::filesystem::path("/tmp") : root;
}

}  // namespace

std::expected<std::filesystem::path, std::string> runtime_dir(const std::string& identifier) {
  std::vector<std::string> refused;
  if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && xdg[0] == '/') {
    auto why = unusable(xdg, identifier);
    if (!why) return std::filesystem::path(xdg);
    refused.push_back("XDG_RUNTIME_DIR: " + *why);
  }
  // Another user may have created this name first: it is used only when it is ours.
  const std::filesystem::path fallback = temp_root() / fmt::format("quillaro-{}", ::getuid());
  ::mkdir(fallback.c_str(), 0700);
  // The result of mkdir is not looked at because the folder normally exists from an earlier
  // launch; this check judges whatever is there, and a failed creation shows up as lstat's error.
  auto why = unusable(fallback, identifier);
  if (!why) return fallback;
  refused.push_back(*why);
  std::string reason = "no private runtime folder";
  for (const auto& r : refused) reason += "; " + r;
  return std::unexpected(reason);
}

SocketSingleInstance::SocketSingleInstance(const std::expected<std::filesystem::path, std::string>& dir,
                                           const std::string& identifier, const Launch& launch) {
  if (!dir) {
    unguarded(dir.error());
    return;
  }
  socket_path_ = socket_path_in(*dir, identifier);
  // become_primary and hand_over dereference socket_address without a check of their own; this
  // test is what allows it.
  if (!socket_address(socket_path_)) {
    unguarded(socket_path_.string() + " is too long for a socket address");
    return;
  }
  const auto lock_path = *dir / (identifier + ".lock");
  // The kernel drops the lock once the last descriptor of this open file is closed, so a crash
  // leaves no stale lock and the file can stay on disk. O_CLOEXEC keeps a program started from
  // here from holding the lock after this one ends.
  lock_fd_ = open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (lock_fd_ >= 0 && flock(lock_fd_, LOCK_EX | LOCK_NB) == 0) {
    become_primary();
  } else if (lock_fd_ >= 0 && errno == EWOULDBLOCK) {
    hand_over(launch);
  } else {
    unguarded(fmt::format("{}: {}", lock_path.string(), core::system_error_text(errno)));
  }
}

void SocketSingleInstance::become_primary() {
  role_ = Role::primary;
  unlink(socket_path_.c_str());  // left by an instance that ended without cleaning up
  // Non-blocking, so that accept4 in on_readable returns at once if the client has already gone,
  // instead of stalling the main loop.
  listen_fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  const auto addr = *socket_address(socket_path_);
  // The mask belongs to the whole process, so it is narrowed only around bind, which creates the
  // socket file.
  const mode_t old_mask = umask(0077);  // only this user may connect
  const bool bound = listen_fd_ >= 0 && bind(listen_fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  umask(old_mask);
  if (!bound || ::listen(listen_fd_, 8) != 0) {
    const std::string why = fmt::format("{}: {}", socket_path_.string(), core::system_error_text(errno));
    if (listen_fd_ >= 0) close(listen_fd_);
    // With -1 the destructor leaves the socket path alone; by then it may belong to a later launch
    // that took the lock.
    listen_fd_ = -1;
    // Let a later launch take the lock and listen rather than wait for this one.
    close(lock_fd_);
    lock_fd_ = -1;
    unguarded(why);
  }
}

// Up to 50 tries, 100 ms apart, give the lock's holder about 5 seconds to start listening. Only a
// failed connect is retried; once connected, the outcome is final.
void SocketSingleInstance::hand_over(const Launch& launch) {
  const std::string message = launch_json(launch);
  const auto addr = *socket_address(socket_path_);
  int last_error = 0;
  // The running instance may still be binding its socket: retry for a moment.
  for (int attempt = 0; attempt < 50; ++attempt) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return unguarded(core::system_error_text(errno));
    if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
      last_error = errno;
      close(fd);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      continue;
    }
    // Nothing goes to a socket that another user listens on.
    const auto uid = peer_uid(fd);
    if (!uid || *uid != ::getuid()) {
      close(fd);
      return unguarded(fmt::format("{} is not this user's (uid {})", socket_path_.string(),
                                   uid ? std::to_string(*uid) : std::string("unknown")));
    }
    std::size_t sent = 0;
    while (sent < message.size()) {
      // send may take only part of the message, hence the loop. MSG_NOSIGNAL turns a closed peer
      // into an error return; a SIGPIPE would by default end this process.
      const ssize_t n = send(fd, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    // Kept before close, which may overwrite errno. The close also marks the end of the message:
    // no length is sent, and on_readable reads until end of stream.
    const int send_error = errno;
    close(fd);
    if (sent == message.size()) {
      role_ = Role::handed_over;
      return;
    }
    return unguarded(fmt::format("{}: {}", socket_path_.string(), core::system_error_text(send_error)));
  }
  unguarded(fmt::format("no instance answered at {}: {}", socket_path_.string(), core::system_error_text(last_error)));
}

// Also replaces the primary role, which become_primary sets before it knows whether the socket
// works.
void SocketSingleInstance::unguarded(std::string reason) {
  role_ = Role::unguarded;
  reason_ = std::move(reason);
}

SocketSingleInstance::~SocketSingleInstance() {
  // The source holds a raw pointer to this object and watches listen_fd_, so it goes first. The
  // lock goes last, so that the unlink cannot hit the socket of a successor.
  if (source_) g_source_remove(source_);
  if (listen_fd_ >= 0) {
    close(listen_fd_);
    unlink(socket_path_.c_str());
  }
  if (lock_fd_ >= 0) close(lock_fd_);
}

// Does nothing unless this launch is primary. Launches that connect before this call wait in the
// socket's backlog.
void SocketSingleInstance::listen(std::function<void(Launch)> on_launch) {
  if (listen_fd_ < 0) return;
  on_launch_ = std::move(on_launch);
  source_ =
      g_unix_fd_add(listen_fd_, G_IO_IN, reinterpret_cast<GUnixFDSourceFunc>(&SocketSingleInstance::on_readable), this);
}

// Every path returns G_SOURCE_CONTINUE, since any other answer would make GLib drop the watch and
// later launches would go unheard.
int SocketSingleInstance::on_readable(int fd, unsigned, void* data) {
  auto* self = static_cast<SocketSingleInstance*>(data);
  const int client = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
  if (client < 0) return G_SOURCE_CONTINUE;
  // Only a launch by the same user is heard.
  if (peer_uid(client) != ::getuid()) {
    close(client);
    return G_SOURCE_CONTINUE;
  }
  // A client that connects and stays silent holds the main loop for about a second; recv then
  // fails and what has arrived is parsed.
  timeval timeout{1, 0};
  setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  std::string message;
  char buffer[4096];
  ssize_t n;
  // The size is tested before each read, so a message can pass 1 MiB by at most 4095 bytes.
  while (message.size() < (1 << 20) && (n = recv(client, buffer, sizeof buffer, 0)) > 0) {
    message.append(buffer, static_cast<std::size_t>(n));
  }
  close(client);
  // The callback also runs for an empty or malformed message, with an empty Launch.
  if (self->on_launch_) self->on_launch_(parse_launch(message));
  return G_SOURCE_CONTINUE;
}

}  // namespace platform::gtk
