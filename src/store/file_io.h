// File steps shared by the store's commands, each failure as the system's text.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace store {

// A file read part by part, for a reader that works on the text as it comes
// (json::Shaper::Source): read() gives 0 at the end and on a failure; error() is
// the failure's error number, 0 while there is none.
class FileParts {
 public:
  explicit FileParts(const std::filesystem::path& path);
  ~FileParts();
  FileParts(const FileParts&) = delete;
  FileParts& operator=(const FileParts&) = delete;
  bool is_open() const { return fd_ >= 0; }
  std::size_t size() const { return size_; }  // as the file was opened
  bool failed() const { return error_ != 0; }
  int error() const { return error_; }
  std::size_t read(char* at, std::size_t room);
  // `length` bytes at `offset`, or nothing when they cannot all be read.
  std::optional<std::string> read_at(std::uint64_t offset, std::uint64_t length) const;
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
  std::size_t size_ = 0;
  int error_ = 0;
};

// Copies `from` over `to` through core::replace_file_atomically: `to` holds either
// its old content or the whole copy, never a part.
std::expected<void, std::string> copy_file_replacing(const std::filesystem::path& from,
                                                     const std::filesystem::path& to);

// Removes a file (never a folder); a link is removed, not its target.
std::expected<void, std::string> remove_file(const std::filesystem::path& path);

// The path exists, a link being followed (a dangling link does not exist).
bool path_exists(const std::filesystem::path& path);

// Something of this name is there, a dangling link included.
bool name_taken(const std::filesystem::path& path);

// A regular file once links are followed, and its size.
struct FileFacts {
  bool regular = false;
  std::uintmax_t size = 0;
};
FileFacts file_facts(const std::filesystem::path& path);

}  // namespace store
