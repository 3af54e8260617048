#include "files/read_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/files.h"

namespace files {

std::expected<std::string, std::string> read_fd_up_to(int fd, std::size_t max_bytes) {
  std::string bytes;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    bytes.reserve(std::min(max_bytes, static_cast<std::size_t>(st.st_size)));
  }
  char buffer[64 * 1024];
  while (bytes.size() < max_bytes) {
    const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, max_bytes - bytes.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(core::system_error_text(errno));
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return bytes;
}

std::expected<std::string, std::string> read_file_up_to(const std::filesystem::path& path, std::size_t max_bytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(core::system_error_text(errno));
  auto bytes = read_fd_up_to(fd, max_bytes);
  ::close(fd);
  return bytes;
}

}  // namespace files
