// Creating a file that must not exist yet, durably and without leaving a partial
// file behind.
#pragma once

#include <expected>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace core {

struct NewFileError {
  enum class Step : unsigned char { create, write };
  Step step = Step::create;
  std::error_code code;
  // Something already exists at the path; it was left untouched.
  bool exists() const { return step == Step::create && code == std::errc::file_exists; }
};

// Creates `path` exclusively, writes every byte, fsyncs it, closes it and fsyncs its
// folder. If writing, flushing or closing fails, the new file is removed again.
std::expected<void, NewFileError> write_new_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace core
