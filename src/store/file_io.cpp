#include "store/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/files.h"

namespace store {

namespace {

std::unexpected<std::string> last_error() { return std::unexpected(core::system_error_text(errno)); }

}  // namespace

std::expected<std::string, std::string> read_whole_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return last_error();
  struct stat st {};
  // One byte more than the size, so that the end is seen without growing.
  std::size_t capacity = 64 * 1024;
  if (::fstat(fd, &st) == 0 && st.st_size > 0) capacity = static_cast<std::size_t>(st.st_size) + 1;
  std::string bytes;
  std::size_t length = 0;
  int error = 0;
  for (;;) {
    if (length == capacity) capacity *= 2;
    // Read straight into the text, without filling it first.
    bytes.resize_and_overwrite(capacity, [&](char* data, std::size_t) {
      for (;;) {
        const ssize_t n = ::read(fd, data + length, capacity - length);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) error = errno;
        if (n > 0) length += static_cast<std::size_t>(n);
        if (n <= 0 || length == capacity) return length;
      }
    });
    if (error != 0 || length < capacity) break;
  }
  ::close(fd);
  if (error != 0) return std::unexpected(core::system_error_text(error));
  return bytes;
}

std::expected<void, std::string> copy_file_replacing(const std::filesystem::path& from,
                                                     const std::filesystem::path& to) {
  auto bytes = read_whole_file(from);
  if (!bytes) return std::unexpected(bytes.error());
  return core::replace_file_atomically(to, *bytes);
}

std::expected<void, std::string> remove_file(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) != 0) return last_error();
  return {};
}

bool path_exists(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

bool name_taken(const std::filesystem::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

FileFacts file_facts(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  return {true, static_cast<std::uintmax_t>(st.st_size)};
}

}  // namespace store
