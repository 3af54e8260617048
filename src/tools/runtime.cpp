/*
 * Supplies what a local tool run needs from the system: its base folders, unique time stamps, a
 * private folder and files to work in, and elapsed time. Creating and writing report failure as
 * the system's error text, while the existence checks turn any error into false.
 */
#include "tools/runtime.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>

#include <fmt/format.h>

#include "core/clock.h"
#include "core/files.h"
#include "platform/paths.h"

namespace tools {

ToolsEnv ToolsEnv::system() {
  ToolsEnv env;
  env.resource_dir = platform::executable_dir();
  std::error_code ec;
  env.temp_dir = std::filesystem::temp_directory_path(ec);
  // A relative TMPDIR would name another folder in the engine's own working folder.
  if (!ec && env.temp_dir.is_relative()) env.temp_dir = std::filesystem::absolute(env.temp_dir, ec);
  // Catches a failure of either call above, since both report through the same code.
  if (ec) env.temp_dir = "/tmp";
  return env;
}

std::int64_t claim_time_stamp() {
  static std::atomic<std::int64_t> last{0};
  const std::int64_t now = core::unix_time_ms();
  std::int64_t previous = last.load();
  std::int64_t next = 0;
  do {
    // Stamps strictly increase within the process: if the last was 1000 and the clock still reads
    // 1000, this gives 1001. A failed exchange reloads previous, so the next round counts from the
    // newer stamp.
    next = std::max(now, previous + 1);
  } while (!last.compare_exchange_weak(previous, next));
  return next;
}

std::expected<RunFolder, std::string> RunFolder::create(const std::filesystem::path& temp_dir,
                                                        std::string_view prefix) {
  std::string name = (temp_dir / fmt::format("{}{}-XXXXXX", prefix, claim_time_stamp())).native();
  // mkdtemp writes the chosen suffix over the X's in place, so name then holds the real path.
  if (::mkdtemp(name.data()) == nullptr) return std::unexpected(core::system_error_text(errno));
  return RunFolder(std::move(name));
}

void RunFolder::remove() {
  if (path_.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);  // a private folder left in the temp folder harms no one
  path_.clear();
}

std::expected<void, std::string> write_new_private_file(const std::filesystem::path& path, std::string_view bytes) {
  // O_EXCL makes an existing name an error, so nothing is overwritten.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(core::system_error_text(errno));
  if (!core::write_all(fd, bytes)) {
    // Saved first, because close may change errno.
    const int error = errno;
    ::close(fd);
    return std::unexpected(core::system_error_text(error));
  }
  if (::close(fd) != 0) return std::unexpected(core::system_error_text(errno));
  return {};
}

bool entry_exists(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

bool regular_file_exists(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point start, std::chrono::steady_clock::time_point end) {
  // A negative span would wrap to a huge unsigned number.
  if (end <= start) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(end - start).count());
}

}  // namespace tools
