// What the local image tools need around them: the program's folder, the
// temporary folder and a clock, injectable so that tests can lay out their own.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace tools {

struct ToolsEnv {
  std::filesystem::path resource_dir;  // the folder of the program's executable
  std::filesystem::path temp_dir;      // the system's temporary folder
  std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };

  // The running program's folders and the steady clock.
  static ToolsEnv system();
};

// A millisecond stamp for temporary names, unique within this process even when
// two runs start in the same millisecond.
std::int64_t claim_time_stamp();

// The whole file, or the system's message.
std::expected<std::string, std::string> read_whole_file(const std::filesystem::path& path);

// File-system tests where an unreadable entry counts as absent.
bool entry_exists(const std::filesystem::path& path);
bool regular_file_exists(const std::filesystem::path& path);

// Whole milliseconds between two readings of the steady clock.
std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point start, std::chrono::steady_clock::time_point end);

}  // namespace tools
