// One running instance per user: a lock file decides who runs, a Unix-domain
// socket beside it carries a later launch's arguments and working folder to it.
#pragma once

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
  // Takes the lock in `dir`. When another instance holds it, hands `launch` over
  // and reports `primary()` false.
  SingleInstance(const std::filesystem::path& dir, const std::string& identifier, const Launch& launch);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  bool primary() const { return primary_; }
  // Primary only: calls `on_launch` on the main loop for every later launch.
  void listen(std::function<void(Launch)> on_launch);

 private:
  bool primary_ = false;
  int lock_fd_ = -1;
  int listen_fd_ = -1;
  unsigned source_ = 0;
  std::filesystem::path socket_path_;
  std::function<void(Launch)> on_launch_;
  static int on_readable(int fd, unsigned condition, void* self);
};

// $XDG_RUNTIME_DIR, else a private folder under the temporary folder.
std::filesystem::path runtime_dir();

}  // namespace studio
