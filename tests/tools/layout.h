// Real runtime folders for the tools tests: a program folder holding
// "matting-runtime" and "upscale-runtime" with the fake image tool in them,
// and a private temporary folder.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/base64.h"
#include "support/command_harness.h"
#include "tools/runtime.h"

namespace tools_test {

namespace fs = std::filesystem;

using test_support::read_file;
using test_support::write_file;

// Every entry of `dir` whose name starts with `prefix`.
inline std::vector<std::string> entries_with_prefix(const fs::path& dir, std::string_view prefix) {
  std::vector<std::string> found;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name.starts_with(prefix)) found.push_back(name);
  }
  return found;
}

// An input that steers the fake tool instead of being an image.
inline std::string directives(std::string_view lines) { return core::encode_base64("fake:\n" + std::string(lines)); }

inline const std::string& png_bytes() {
  static const std::string png = [] {
    const unsigned char bytes[] = {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a};
    return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
  }();
  return png;
}

class Layout {
 public:
  explicit Layout(const std::string& name) {
    root_ = fs::temp_directory_path() / ("tools-test-" + name + "-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(program_dir());
    fs::create_directories(temp_dir());
    env_.resource_dir = program_dir();
    env_.temp_dir = temp_dir();
  }
  ~Layout() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  Layout(const Layout&) = delete;
  Layout& operator=(const Layout&) = delete;

  fs::path root() const { return root_; }
  fs::path program_dir() const { return root_ / "app"; }
  fs::path temp_dir() const { return root_ / "tmp"; }
  fs::path matting_dir() const { return program_dir() / "matting-runtime"; }
  fs::path upscale_dir() const { return program_dir() / "upscale-runtime"; }
  tools::ToolsEnv& env() { return env_; }

  // Puts the fake tool at `path` (made executable).
  static void place_fake_tool(const fs::path& path) {
    fs::create_directories(path.parent_path());
    fs::copy_file(QUILLARO_FAKE_IMAGE_TOOL, path, fs::copy_options::overwrite_existing);
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add);
  }

  // The upscaler with both models, less the files named in `leave_out`.
  void lay_out_upscaler(const std::vector<std::string>& leave_out = {}) {
    place_fake_tool(upscale_dir() / "realesrgan-ncnn-vulkan");
    for (const char* file : {"realesrgan-x4plus.param", "realesrgan-x4plus.bin", "realesrgan-x4plus-anime.param",
                             "realesrgan-x4plus-anime.bin"}) {
      if (std::find(leave_out.begin(), leave_out.end(), file) == leave_out.end()) {
        write_file(upscale_dir() / "models" / file, "model");
      }
    }
  }

  void write_manifest(std::string_view json) { write_file(matting_dir() / "engines.json", json); }

  // What the fake tool last recorded beside `program`: its working folder, then its arguments.
  static std::vector<std::string> last_call(const fs::path& program) {
    std::vector<std::string> lines;
    std::istringstream in(read_file(program.parent_path() / "last-call.txt"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

 private:
  fs::path root_;
  tools::ToolsEnv env_;
};

}  // namespace tools_test
