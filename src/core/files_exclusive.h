// Creating a file that must not exist yet, durably and without leaving a partial
// file behind.
#pragma once

#include <cstddef>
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

// Writes `bytes` as a new file in `folder` under the first free name of
// "{stem}{ending}", then "{stem}-{n}{ending}" for n from `first_number` to
// `last_number`, each created exclusively, so that a name taken meanwhile moves on to
// the next. Gives the path written. Any failure but a taken name ends the search;
// with every name taken the error is that the last one exists.
std::expected<std::filesystem::path, NewFileError> write_new_numbered_file(
    const std::filesystem::path& folder, std::string_view stem, std::string_view ending, std::size_t first_number,
    std::size_t last_number, std::string_view bytes);

}  // namespace core
