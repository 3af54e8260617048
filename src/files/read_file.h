// Reading a file into memory with an upper bound, so that a huge file or an endless
// special file cannot exhaust memory before its size is refused.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>

namespace files {

// At most `max_bytes` bytes from the start of the file (fewer when it is shorter).
// A failure gives the system's error text.
std::expected<std::string, std::string> read_file_up_to(const std::filesystem::path& path, std::size_t max_bytes);
std::expected<std::string, std::string> read_fd_up_to(int fd, std::size_t max_bytes);

}  // namespace files
