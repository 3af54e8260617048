// What the local image tools need around them: the program's folder, the
// temporary folder and a clock, injectable so that tests can lay out their own.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace tools {

struct ToolsEnv {
  std::filesystem::path resource_dir;  // the folder of the program's executable
  std::filesystem::path temp_dir;      // the system's temporary folder, absolute
  std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };

  // The running program's folders and the steady clock.
  static ToolsEnv system();
};

// A millisecond stamp for temporary names, unique within this process even when
// two runs start in the same millisecond.
std::int64_t claim_time_stamp();

// One run's own folder below the temporary folder, for the files handed to and
// taken from an engine: created exclusively with mode 0700 (mkdtemp), so that no
// other user can plant a file or a link in it. Its name is `prefix`, a millisecond
// stamp, "-" and six random characters. Removed with everything in it when the
// object goes.
class RunFolder {
 public:
  // The error is the system's text.
  static std::expected<RunFolder, std::string> create(const std::filesystem::path& temp_dir, std::string_view prefix);
  RunFolder(RunFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  RunFolder& operator=(RunFolder&&) = delete;
  ~RunFolder() { remove(); }
  const std::filesystem::path& path() const { return path_; }
  // Removes it now; a failure is ignored.
  void remove();

 private:
  explicit RunFolder(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

// Creates `path` exclusively and never through a link (mode 0600) and writes every
// byte; the error is the system's text.
std::expected<void, std::string> write_new_private_file(const std::filesystem::path& path, std::string_view bytes);

// File-system tests where an unreadable entry counts as absent.
bool entry_exists(const std::filesystem::path& path);
bool regular_file_exists(const std::filesystem::path& path);

// Whole milliseconds between two readings of the steady clock.
std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point start, std::chrono::steady_clock::time_point end);

}  // namespace tools
