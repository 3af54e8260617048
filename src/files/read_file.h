// Reading image files of the user's disk: only regular files, opened without
// blocking and read with an upper bound, so that a pipe, a device or a huge file
// can neither hang the call nor exhaust memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

namespace files {

// The failure's description for a pipe, socket or device.
inline constexpr std::string_view kNotRegularFile = "不是普通文件（管道、设备或套接字不能读取）";

// An open regular file, closed with the object.
class RegularFile {
 public:
  RegularFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  RegularFile(RegularFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)), size_(other.size_) {}
  RegularFile& operator=(RegularFile&&) = delete;
  ~RegularFile();
  int fd() const { return fd_; }
  std::uint64_t size() const { return size_; }

 private:
  int fd_;
  std::uint64_t size_;
};

// Opens `path` (links followed) when it is a regular file. Anything else is refused
// before it is opened for reading: a folder with the system's text, other special
// files with kNotRegularFile. A failure gives the text for the placeholder.
std::expected<RegularFile, std::string> open_regular_file(const std::filesystem::path& path);

// At most `max_bytes` bytes from the start of a regular file (fewer when it is shorter).
std::expected<std::string, std::string> read_file_up_to(const std::filesystem::path& path, std::size_t max_bytes);

}  // namespace files
