#include "core/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "core/clock.h"
#include "core/text.h"

namespace core {

namespace {

std::unexpected<std::string> last_error() { return std::unexpected(system_error_text(errno)); }

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closing reports the last deferred write error on some file systems.
  bool close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

bool write_all(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

std::filesystem::path temporary_beside(const std::filesystem::path& path) {
  static std::atomic<unsigned> counter{0};
  const std::string suffix = fmt::format(".{}-{}-{}.tmp", ::getpid(), unix_time_ms(), counter.fetch_add(1));
  // A name close to the folder's name limit must still get a temporary name within
  // it: keep only as much of the name as fits, cut at a character boundary.
  std::string stem = path.filename().native();
  const std::size_t room = NAME_MAX - 1 - suffix.size();
  if (stem.size() > room) {
    std::size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80) --cut;
    stem.resize(cut);
  }
  return path.parent_path() / ("." + stem + suffix);
}

}  // namespace

std::string system_error_text(int error_number) {
  return fmt::format("{} (os error {})", std::system_category().message(error_number), error_number);
}

std::expected<void, std::string> write_file_at(const std::filesystem::path& path, std::string_view bytes) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (fd.get() < 0) return last_error();
  if (!write_all(fd.get(), bytes)) return last_error();
  if (!fd.close()) return last_error();
  return {};
}

std::expected<void, std::string> replace_file_atomically(const std::filesystem::path& path, std::string_view bytes) {
  const std::filesystem::path temp = temporary_beside(path);
  Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (fd.get() < 0) return last_error();
  auto fail = [&] {
    const int saved = errno;
    ::unlink(temp.c_str());
    return std::unexpected(system_error_text(saved));
  };
  if (!write_all(fd.get(), bytes)) return fail();
  if (::fsync(fd.get()) != 0) return fail();
  if (!fd.close()) return fail();
  if (::rename(temp.c_str(), path.c_str()) != 0) return fail();
  // The rename is durable only once the folder itself is on disk.
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0 || ::fsync(dir.get()) != 0) return last_error();
  return {};
}

std::string path_text(const std::filesystem::path& path) { return lossy_utf8(path.native()); }

}  // namespace core
