/*
 * Creates files that must not exist yet, letting the exclusive open itself decide whether a name
 * is free, so no separate check can race with another process. The numbered variant calls the
 * single-file one for each candidate name and moves on only when creation reports an existing
 * file.
 */
#include "core/files_exclusive.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "core/files.h"

namespace core {
namespace {

std::error_code last_error() { return {errno, std::system_category()}; }

std::expected<void, std::error_code> write_durably(int fd, std::string_view bytes) {
  // A failed write skips the fsync, which could otherwise overwrite errno before it is read.
  if (!write_all(fd, bytes) || durable_fsync(fd) != 0) return std::unexpected(last_error());
  return {};
}

// Makes the new name itself durable; the data is already on disk, so a failure
// here does not undo the write.
void sync_parent(const std::filesystem::path& path) {
  const auto parent = path.parent_path();
  // A bare file name has an empty parent, meaning the current directory.
  const int dir = ::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  (void)durable_fsync(dir);
  ::close(dir);
}

}  // namespace

std::expected<void, NewFileError> write_new_file(const std::filesystem::path& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(NewFileError{NewFileError::Step::create, last_error()});
  auto written = write_durably(fd, bytes);
  // Close runs even after a failed write, but its error never replaces an earlier one.
  if (::close(fd) != 0 && written) written = std::unexpected(last_error());
  if (!written) {
    ::unlink(path.c_str());  // the write failure is the one to report
    return std::unexpected(NewFileError{NewFileError::Step::write, written.error()});
  }
  sync_parent(path);
  return {};
}

std::expected<std::filesystem::path, NewFileError> write_new_numbered_file(
    const std::filesystem::path& folder, std::string_view stem, std::string_view ending, std::size_t first_number,
    std::size_t last_number, std::string_view bytes) {
  std::filesystem::path path = folder / fmt::format("{}{}", stem, ending);
  for (std::size_t number = first_number;; ++number) {
    auto written = write_new_file(path, bytes);
    if (written) return path;
    // `number` is the next suffix to try: with 2 to 3, the plain name, -2 and -3 are tried, then 4
    // > 3 ends the search.
    if (!written.error().exists() || number > last_number) return std::unexpected(written.error());
    path = folder / fmt::format("{}-{}{}", stem, number, ending);
  }
}

}  // namespace core
