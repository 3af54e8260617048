#include "core/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <unordered_set>
#include <vector>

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

std::atomic<int (*)(int)> g_fsync{&::fsync};
std::atomic<int (*)(const char*, const char*)> g_rename{&::rename};

constexpr std::string_view kTemporaryEnd = ".tmp";

// The names of the temporary files that this process is writing right now. A
// temporary file of this process's id that is not among them was left by an
// earlier process that had the same id.
struct LiveTemporaries {
  std::mutex lock;
  std::unordered_set<std::string> names;
};

LiveTemporaries& live_temporaries() {
  static LiveTemporaries live;
  return live;
}

// Holds a temporary name in the live set from before its file exists until it is
// renamed or removed.
class TemporaryName {
 public:
  explicit TemporaryName(std::filesystem::path path) : path_(std::move(path)) {
    std::lock_guard lock(live_temporaries().lock);
    live_temporaries().names.insert(path_.filename().native());
  }
  ~TemporaryName() {
    std::lock_guard lock(live_temporaries().lock);
    live_temporaries().names.erase(path_.filename().native());
  }
  TemporaryName(const TemporaryName&) = delete;
  TemporaryName& operator=(const TemporaryName&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

std::string temporary_suffix(long pid, std::int64_t ms, unsigned n) { return fmt::format(".{}-{}-{}.tmp", pid, ms, n); }

// A name close to the folder's name limit must still get a temporary name within
// it: keep only as much of the name as fits, cut at a character boundary.
std::string temporary_stem(const std::string& name, std::size_t suffix_size) {
  std::string stem = name;
  const std::size_t room = NAME_MAX - 1 - suffix_size;
  if (stem.size() > room) {
    std::size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80) --cut;
    stem.resize(cut);
  }
  return stem;
}

std::filesystem::path temporary_beside(const std::filesystem::path& path) {
  static std::atomic<unsigned> counter{0};
  const std::string suffix = temporary_suffix(::getpid(), unix_time_ms(), counter.fetch_add(1));
  return path.parent_path() / ("." + temporary_stem(path.filename().native(), suffix.size()) + suffix);
}

bool all_digits(std::string_view s) {
  return !s.empty() && s.size() <= 20 && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// The writer's process id when `name` is a temporary name that a replacement of a
// file named `target` gives, else nothing.
std::optional<long> temporary_writer(std::string_view name, const std::string& target) {
  if (!name.starts_with('.') || !name.ends_with(kTemporaryEnd)) return std::nullopt;
  std::string_view rest = name.substr(1, name.size() - 1 - kTemporaryEnd.size());
  std::string_view numbers[3];
  for (int i = 2; i >= 0; --i) {
    const std::size_t cut = rest.find_last_of(i == 0 ? '.' : '-');
    if (cut == std::string_view::npos || !all_digits(rest.substr(cut + 1))) return std::nullopt;
    numbers[i] = rest.substr(cut + 1);
    rest = rest.substr(0, cut);
  }
  long pid = 0;
  const auto [end, ec] = std::from_chars(numbers[0].data(), numbers[0].data() + numbers[0].size(), pid);
  if (ec != std::errc{} || pid <= 0 || pid > INT_MAX) return std::nullopt;
  const bool whole = rest == target;
  const bool cut_to_fit = rest.size() < target.size() && target.starts_with(rest) && name.size() + 3 >= NAME_MAX;
  if (!whole && !cut_to_fit) return std::nullopt;
  return pid;
}

bool writer_is_gone(long pid, std::string_view name) {
  if (pid == ::getpid()) {
    std::lock_guard lock(live_temporaries().lock);
    return !live_temporaries().names.contains(std::string(name));
  }
  // EPERM means the process is there, only another user's.
  return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

}  // namespace

DurabilityCalls set_durability_calls(DurabilityCalls calls) {
  return {g_fsync.exchange(calls.fsync), g_rename.exchange(calls.rename)};
}

int durable_fsync(int fd) { return g_fsync.load()(fd); }

int durable_rename(const char* from, const char* to) { return g_rename.load()(from, to); }

namespace {

bool write_bytes(int fd, std::span<const FilePiece> pieces) {
  // As many pieces a call as the system takes; a short write resumes inside a piece.
  std::vector<iovec> left;
  left.reserve(pieces.size());
  for (const FilePiece& piece : pieces) {
    if (!piece.bytes.empty()) left.push_back({const_cast<char*>(piece.bytes.data()), piece.bytes.size()});
  }
  std::size_t first = 0;
  while (first < left.size()) {
    const int count = static_cast<int>(std::min<std::size_t>(left.size() - first, IOV_MAX));
    const ssize_t n = ::writev(fd, left.data() + first, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    auto done = static_cast<std::size_t>(n);
    while (first < left.size() && done >= left[first].iov_len) done -= left[first++].iov_len;
    if (done > 0) {
      left[first].iov_base = static_cast<char*>(left[first].iov_base) + done;
      left[first].iov_len -= done;
    }
  }
  return true;
}

// Copies a range of another file, inside the system where it can; where it cannot
// (another kind of file system), through a buffer.
bool copy_range(int fd, const FilePiece& piece) {
  auto offset = static_cast<off_t>(piece.offset);
  std::uint64_t left = piece.length;
  while (left > 0) {
    const ssize_t n = ::copy_file_range(piece.fd, &offset, fd, nullptr, left, 0);
    if (n > 0) {
      left -= static_cast<std::uint64_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) {
      errno = EIO;  // the file ended before the range
      return false;
    }
    if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) return false;
    std::vector<char> buffer(std::min<std::uint64_t>(left, 1 << 20));
    while (left > 0) {
      const ssize_t got = ::pread(piece.fd, buffer.data(), std::min<std::uint64_t>(left, buffer.size()), offset);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        if (got == 0) errno = EIO;
        return false;
      }
      if (!write_all(fd, std::string_view(buffer.data(), static_cast<std::size_t>(got)))) return false;
      offset += got;
      left -= static_cast<std::uint64_t>(got);
    }
  }
  return true;
}

}  // namespace

void advise_huge_pages(char* data, std::size_t size) {
  constexpr std::uintptr_t kHugePage = 2 * 1024 * 1024;
  if (size < 2 * kHugePage) return;
  const auto begin = (reinterpret_cast<std::uintptr_t>(data) + kHugePage - 1) & ~(kHugePage - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(kHugePage - 1);
  // Only advice: without it the buffer is backed by small pages, as it would be anyway.
  if (end > begin) (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

std::expected<std::string, std::string> read_whole_file(const std::filesystem::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return last_error();
  struct stat st {};
  const std::size_t size = ::fstat(fd.get(), &st) == 0 && st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0;
  // One byte more than the size, so that the end is seen without growing; a file
  // that tells no size (a pipe, /proc) grows from 64 KiB.
  std::size_t capacity = size > 0 ? size + 1 : 64 * 1024;
  std::string bytes;
  std::size_t length = 0;
  int error = 0;
  for (;; capacity *= 2) {
    // Read straight into the text, without filling it first.
    bytes.resize_and_overwrite(capacity, [&](char* data, std::size_t) {
      if (length == 0) advise_huge_pages(data, capacity);
      while (length < capacity) {
        const ssize_t n = ::read(fd.get(), data + length, capacity - length);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) error = errno;
        if (n <= 0) break;
        length += static_cast<std::size_t>(n);
      }
      return length;
    });
    if (error != 0) return std::unexpected(system_error_text(error));
    if (length < capacity) return bytes;
  }
}

std::string system_error_text(int error_number) {
  return fmt::format("{} (os error {})", std::system_category().message(error_number), error_number);
}

bool write_all(int fd, std::string_view bytes) {
  const FilePiece piece{bytes};
  return write_bytes(fd, std::span(&piece, 1));
}

bool write_all(int fd, std::span<const FilePiece> pieces) {
  // Runs of bytes go out together; ranges of another file are copied between them.
  std::size_t from = 0;
  for (std::size_t i = 0; i <= pieces.size(); ++i) {
    if (i < pieces.size() && pieces[i].fd < 0) continue;
    if (!write_bytes(fd, pieces.subspan(from, i - from))) return false;
    if (i < pieces.size() && !copy_range(fd, pieces[i])) return false;
    from = i + 1;
  }
  return true;
}

std::expected<void, std::string> write_file_at(const std::filesystem::path& path, std::string_view bytes) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (fd.get() < 0) return last_error();
  if (!write_all(fd.get(), bytes)) return last_error();
  if (!fd.close()) return last_error();
  return {};
}

std::expected<void, std::string> replace_file_atomically(const std::filesystem::path& path, std::string_view bytes) {
  const FilePiece piece{bytes};
  return replace_file_atomically(path, std::span(&piece, 1));
}

std::expected<void, std::string> replace_file_atomically(const std::filesystem::path& path,
                                                         std::span<const FilePiece> pieces) {
  const TemporaryName temp(temporary_beside(path));
  Fd fd(::open(temp.path().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (fd.get() < 0) return last_error();
  auto fail = [&] {
    const int saved = errno;
    ::unlink(temp.path().c_str());  // the first failure is the one to report
    return std::unexpected(system_error_text(saved));
  };
  // The data must be on disk before the new name points at it: a crash after the
  // rename would otherwise leave an empty or partial file under the old name.
  if (!write_all(fd.get(), pieces)) return fail();
  if (durable_fsync(fd.get()) != 0) return fail();
  if (!fd.close()) return fail();
  if (durable_rename(temp.path().c_str(), path.c_str()) != 0) return fail();
  // The rename is durable only once the folder itself is on disk.
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0 || durable_fsync(dir.get()) != 0) return last_error();
  return {};
}

void remove_stale_temporaries(const std::filesystem::path& path) {
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  const std::string target = path.filename().native();
  struct CloseDir {
    void operator()(DIR* d) const { ::closedir(d); }
  };
  std::unique_ptr<DIR, CloseDir> dir(::opendir(folder.c_str()));
  if (!dir) return;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    const auto pid = temporary_writer(name, target);
    if (!pid || !writer_is_gone(*pid, name)) continue;
    // Only a regular file is ours to remove; the name is checked again without
    // following a link.
    struct stat st {};
    if (::fstatat(::dirfd(dir.get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    ::unlinkat(::dirfd(dir.get()), entry->d_name, 0);
  }
}

std::string path_text(const std::filesystem::path& path) { return lossy_utf8(path.native()); }

}  // namespace core
