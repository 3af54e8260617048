// Writing files, and paths as text for the page.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace core {

// The system's description of an error number: "No such file or directory (os error 2)".
std::string system_error_text(int error_number);

// The whole file, links followed. A failure (a missing file, a folder, a read error)
// gives the system's error text.
std::expected<std::string, std::string> read_whole_file(const std::filesystem::path& path);

// Asks that a large buffer, not yet touched, be backed by huge pages where the
// system offers them: reading a file of 100 MiB into it then takes some 50 page
// faults instead of 25,000. Smaller buffers are left as they are.
void advise_huge_pages(char* data, std::size_t size);

// Creates the file or truncates an existing one and writes every byte. A failure
// gives the system's error text; a write that fails midway leaves what was written.
std::expected<void, std::string> write_file_at(const std::filesystem::path& path, std::string_view bytes);

// Replaces the file's whole content or leaves the old file untouched: a temporary
// file `.<name>.<pid>-<ms>-<n>.tmp` in the same folder is written, flushed to disk
// and renamed over `path`, then the folder is flushed. A failure gives the failing
// step's system error text and removes the temporary file.
std::expected<void, std::string> replace_file_atomically(const std::filesystem::path& path, std::string_view bytes);
// One piece of a file's new content: bytes, or `length` bytes at `offset` of the
// open file `fd` (copied by the system, without passing through this process).
struct FilePiece {
  std::string_view bytes;
  int fd = -1;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

// The same with the content given as pieces, written one after the other.
std::expected<void, std::string> replace_file_atomically(const std::filesystem::path& path,
                                                         std::span<const FilePiece> pieces);

// Removes the temporary files that replacements of `path` left behind when their
// process died mid-write. A temporary file of a process that still runs (another
// instance) or of a write still under way in this process is left alone, and so is
// every file not named like one of ours.
void remove_stale_temporaries(const std::filesystem::path& path);

// The two calls that make a write durable. Every atomic replacement and every new
// file of the program goes through them, so that tests can watch their order and
// make one fail.
struct DurabilityCalls {
  int (*fsync)(int fd);
  int (*rename)(const char* from, const char* to);
};
// Puts `calls` in place for the whole process and gives back the ones it replaced.
DurabilityCalls set_durability_calls(DurabilityCalls calls);
int durable_fsync(int fd);
int durable_rename(const char* from, const char* to);

// Writes every byte, retrying interrupted writes; false with errno set on failure.
bool write_all(int fd, std::string_view bytes);
bool write_all(int fd, std::span<const FilePiece> pieces);

// The path's bytes as UTF-8, each ill-formed part replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

}  // namespace core
