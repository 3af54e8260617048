// A child process started from an argument vector (never through a shell), with
// its working folder and where its standard output and error go. Safe to share
// between threads: one may kill or wait while another asks for the status.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace core {

// Where one output stream of the child goes.
struct Redirect {
  enum class Kind : std::uint8_t { inherit, null_device, pipe, file };
  Kind kind = Kind::inherit;
  std::filesystem::path path;  // for `file`: created or emptied by the child's start

  static Redirect inherit() { return {}; }
  static Redirect null_device() { return {Kind::null_device, {}}; }
  static Redirect pipe() { return {Kind::pipe, {}}; }
  static Redirect file(std::filesystem::path p) { return {Kind::file, std::move(p)}; }
};

struct SpawnRequest {
  std::filesystem::path program;
  std::vector<std::string> args;      // after the program name, which is argv[0]
  std::filesystem::path working_dir;  // empty: the parent's
  Redirect out;
  Redirect err;
};

// What a child printed through its pipes, and how it ended.
struct CapturedOutput {
  std::int32_t exit_code = 0;
  std::string out;
  std::string err;
};

class ChildProcess {
 public:
  // Fails with the system's message when the program cannot be started.
  static std::expected<std::shared_ptr<ChildProcess>, std::string> spawn(const SpawnRequest& request);

  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // Closes the pipes and reaps the child if it has ended; never ends it.
  ~ChildProcess();

  pid_t pid() const { return pid_; }

  // The exit code once the child has ended, without waiting. A child ended by a
  // signal reports 0x80000000 | signal (a negative code), like a crash elsewhere.
  std::expected<std::optional<std::int32_t>, std::string> try_wait();
  // Waits until the child has ended.
  std::expected<std::int32_t, std::string> wait();
  // Sleeps until the child ends or `limit` has passed; true when it has ended.
  bool wait_for(std::chrono::milliseconds limit);
  // Forced termination; a child that has already ended is not an error.
  std::expected<void, std::string> kill();

  // Reads both pipes to their end, then waits. Only the last `keep_bytes` of each
  // stream are kept, so a chatty child cannot fill the memory.
  std::expected<CapturedOutput, std::string> collect(std::size_t keep_bytes);

 private:
  ChildProcess(pid_t pid, int pidfd, int out_fd, int err_fd)
      : pid_(pid), pidfd_(pidfd), out_fd_(out_fd), err_fd_(err_fd) {}
  // Reaps the child if it has ended, without waiting; call with mutex_ held.
  std::expected<std::optional<std::int32_t>, std::string> poll_locked();

  const pid_t pid_;
  // Every signal and wait goes through the pid file descriptor, so a reaped pid
  // that the system hands to another process is never touched.
  const int pidfd_;
  int out_fd_ = -1;
  int err_fd_ = -1;
  std::mutex mutex_;
  std::optional<std::int32_t> status_;  // set once reaped
};

}  // namespace core
