/*
 * Wraps the POSIX calls the history code builds on: reading a file in parts through one open
 * descriptor, and copying, removing and probing paths. FileParts keeps its first error and read()
 * gives 0 from then on, so a reader must check failed() once the data ends. read() moves the
 * descriptor's position and read_at() does not, so both can be used on one object.
 */
#include "store/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "core/files.h"

namespace store {

namespace {

std::unexpected<std::string> last_error() { return std::unexpected(core::system_error_text(errno)); }

}  // namespace

FileParts::FileParts(const std::filesystem::path& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
  if (fd_ < 0) {
    error_ = errno;
    return;
  }
  // Only a hint for buffers: it stays 0 when fstat fails, and the file may change later.
  struct stat st {};
  if (::fstat(fd_, &st) == 0 && st.st_size > 0) size_ = static_cast<std::size_t>(st.st_size);
}

FileParts::~FileParts() {
  if (fd_ >= 0) ::close(fd_);
}

std::size_t FileParts::read(char* at, std::size_t room) {
  if (fd_ < 0 || error_ != 0) return 0;
  for (;;) {
    const ssize_t n = ::read(fd_, at, room);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) {
      error_ = errno;
      return 0;
    }
  }
}

std::optional<std::string> FileParts::read_at(std::uint64_t offset, std::uint64_t length) const {
  std::string bytes;
  bool complete = true;
  bytes.resize_and_overwrite(static_cast<std::size_t>(length), [&](char* data, std::size_t size) {
    std::size_t done = 0;
    // pread may give fewer bytes than asked: with 100 wanted and 60 read, the next turn asks for
    // 40 at offset + 60. A 0 means the file ended early, and the caller then gets nothing rather
    // than a short text.
    while (done < size) {
      const ssize_t n = ::pread(fd_, data + done, size - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    complete = done == size;
    return done;
  });
  if (!complete) return std::nullopt;
  return bytes;
}

std::expected<void, std::string> copy_file_replacing(const std::filesystem::path& from,
                                                     const std::filesystem::path& to) {
  // All of `from` is in memory before `to` is touched, so a failed read leaves `to` as it was.
  auto bytes = core::read_whole_file(from);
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
