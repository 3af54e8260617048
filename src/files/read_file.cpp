/*
 * Opens a path only if it is a regular file and reads a bounded amount from it. Every successful
 * open yields a RegularFile that owns the descriptor, so each later return closes it. Failures are
 * carried as text.
 */
#include "files/read_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/files.h"

namespace files {
namespace {

std::unexpected<std::string> refused(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return std::unexpected(core::system_error_text(EISDIR));
  return std::unexpected(std::string(kNotRegularFile));
}

}  // namespace

RegularFile::~RegularFile() {
  // A moved-from object holds -1 and closes nothing.
  if (fd_ >= 0) ::close(fd_);
}

std::expected<RegularFile, std::string> open_regular_file(const std::filesystem::path& path) {
  // Looked at first, so that a device is never opened at all; then checked again on
  // the open file, in case the path was swapped in between.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(core::system_error_text(errno));
  if (!S_ISREG(st.st_mode)) return refused(st);
  // If a pipe has taken the path's place, O_NONBLOCK keeps the open from waiting for a writer;
  // O_NOCTTY keeps a terminal from becoming the controlling one.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(core::system_error_text(errno));
  if (::fstat(fd, &st) != 0) {
    // Saved first because close may overwrite errno.
    const int error = errno;
    ::close(fd);
    return std::unexpected(core::system_error_text(error));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return refused(st);
  }
  return RegularFile(fd, static_cast<std::uint64_t>(st.st_size));
}

std::expected<std::string, std::string> read_file_up_to(const std::filesystem::path& path, std::size_t max_bytes) {
  auto file = open_regular_file(path);
  if (!file) return std::unexpected(file.error());
  std::string bytes;
  // The size is only a hint for the allocation; the loop stops at end of file or at the limit.
  bytes.reserve(std::min<std::uint64_t>(max_bytes, file->size()));
  char buffer[64 * 1024];
  while (bytes.size() < max_bytes) {
    // With a limit of 100,000, full reads take 65,536 and then 34,464 bytes.
    const ssize_t n = ::read(file->fd(), buffer, std::min(sizeof buffer, max_bytes - bytes.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(core::system_error_text(errno));
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return bytes;
}

}  // namespace files
