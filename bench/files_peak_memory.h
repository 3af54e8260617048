// Peak resident memory of one piece of work, measured in a fresh process (this
// benchmark run again with `--peak NAME`), so that no memory the benchmark process
// already holds hides or inflates the figure: the child's VmHWM after the work less
// its VmRSS just before it. (wait4's ru_maxrss would also count the parent's peak,
// which exec records from the address space that posix_spawn shares.)
#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <string>

extern char** environ;

namespace bench_support {

using Works = std::map<std::string, std::function<void()>>;

inline long status_kib(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field)));
  }
  return -1;
}

inline long& peak_base_kib() {
  static long base = -1;
  return base;
}

// Called by a work after its set-up: what it holds so far (an input that the program
// would already hold) is left out, and the peak counts from here.
inline void measure_from_here() {
  std::ofstream("/proc/self/clear_refs") << "5";  // resets VmHWM to the present size
  peak_base_kib() = status_kib("VmRSS:");
}

// In the child: runs the named work and prints how much the peak grew, in KiB.
// Returns true when this process is such a child.
inline bool run_peak_child(int argc, char** argv, const Works& works) {
  if (argc != 3 || std::strcmp(argv[1], "--peak") != 0) return false;
  const auto work = works.find(argv[2]);
  if (work == works.end()) return true;
  peak_base_kib() = status_kib("VmRSS:");
  work->second();
  std::printf("%ld\n", status_kib("VmHWM:") - peak_base_kib());
  return true;
}

// In the benchmark: the growth of the peak resident size in bytes, or -1.
inline double peak_growth_bytes(const std::string& work) {
  int out[2];
  if (::pipe(out) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::string self = "/proc/self/exe", flag = "--peak", name = work;
  char* args[] = {self.data(), flag.data(), name.data(), nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, args, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (spawned != 0) {
    ::close(out[0]);
    return -1;
  }
  char text[64] = {};
  const ssize_t n = ::read(out[0], text, sizeof text - 1);
  ::close(out[0]);
  ::waitpid(pid, nullptr, 0);
  if (n <= 0) return -1;
  return static_cast<double>(std::stol(text)) * 1024.0;
}

}  // namespace bench_support
