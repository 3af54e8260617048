// Writing files, and paths as text for the page.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace core {

// The system's description of an error number: "No such file or directory (os error 2)".
std::string system_error_text(int error_number);

// Creates the file or truncates an existing one and writes every byte. A failure
// gives the system's error text; a write that fails midway leaves what was written.
std::expected<void, std::string> write_file_at(const std::filesystem::path& path, std::string_view bytes);

// Replaces the file's whole content or leaves the old file untouched: a temporary
// file in the same folder is written, flushed to disk and renamed over `path`, then
// the folder is flushed. A failure gives the failing step's system error text and
// removes the temporary file.
std::expected<void, std::string> replace_file_atomically(const std::filesystem::path& path, std::string_view bytes);

// The path's bytes as UTF-8, each ill-formed part replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

}  // namespace core
