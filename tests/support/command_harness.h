// Runs one command handler the way the command table does, against the fake
// platform, plus the temporary folders and file helpers the tests share.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <span>
#include <string>

#include "command/app_state.h"
#include "command/command.h"
#include "command/dispatch.h"
#include "core/files.h"
#include "platform/fake.h"

namespace test_support {

// A fresh folder below the system's temporary folder, removed afterwards.
class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    path_ = std::filesystem::temp_directory_path() /
            ("quillaro-test-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& p) const { return path_ / p; }

 private:
  std::filesystem::path path_;
};

inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The file's bytes; empty when it cannot be read.
inline std::string read_file(const std::filesystem::path& path) { return core::read_whole_file(path).value_or(""); }

// The names in a folder, sorted.
inline std::vector<std::string> names_in(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

struct Harness {
  platform::FakeDialogs dialogs;
  platform::FakeDesktop desktop;
  platform::Services services{dialogs, desktop, {}};
  core::TaskPools pools;
  command::AppState state;

  // Calls `name` from `commands` with the JSON argument object `args`.
  command::Reply call(std::span<const command::Command> commands, std::string_view name, std::string_view args,
                      std::string window_label = "main") {
    const command::CommandTable table(commands);
    const command::Command* command = table.find(name);
    EXPECT_NE(command, nullptr) << name;
    if (!command) return command::Reply::error("no such command");
    auto payload = core::json::parse(args);
    EXPECT_TRUE(payload.has_value()) << args;
    command::Call call;
    call.command = std::string(name);
    call.payload = payload ? std::move(*payload) : core::json::Value{};
    call.window_label = std::move(window_label);
    command::Reply reply;
    call.respond = [&reply](command::Reply r) { reply = std::move(r); };
    command::run_command(*command, command::Runtime{state, services, pools}, call);
    return reply;
  }
};

// The JSON text of a string, for building argument objects.
inline std::string json_text(std::string_view text) {
  std::string out;
  core::json::append_escaped(out, text);
  return out;
}

inline std::string error_text(std::string_view text) { return json_text(text); }

}  // namespace test_support

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>

namespace test_support {

// Runs `body` in a child process whose files may grow to at most `limit` bytes
// (writes beyond fail with EFBIG rather than a signal); the child's exit status.
template <class Body>
int run_with_file_size_limit(rlim_t limit, Body body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit lim{limit, limit};
    if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) ::_exit(99);
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace test_support

namespace test_support {

// Standard padded base64, written independently of the code under test.
inline std::string base64(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    std::uint32_t group = 0;
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    for (std::size_t k = 0; k < 3; ++k) {
      group = group << 8 | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
    }
    for (std::size_t k = 0; k < 4; ++k) out.push_back(k <= n ? kAlphabet[(group >> (18 - 6 * k)) & 63] : '=');
  }
  return out;
}

}  // namespace test_support
