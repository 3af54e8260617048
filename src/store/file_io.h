// File steps shared by the store's commands, each failure as the system's text.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace store {

// The whole file; a folder or a missing file is a failure.
std::expected<std::string, std::string> read_whole_file(const std::filesystem::path& path);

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
