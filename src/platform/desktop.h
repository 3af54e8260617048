// The desktop around the program: the file manager, default handlers, dragging a
// file out of a window.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace platform {

class Desktop {
 public:
  virtual ~Desktop() = default;
  virtual std::expected<void, std::string> open_folder(const std::filesystem::path& dir) = 0;
  virtual std::expected<void, std::string> open_url(const std::string& url) = 0;
  virtual std::expected<void, std::string> reveal_item(const std::filesystem::path& item) = 0;
  // Starts dragging `file` out of the window `window_label`; called on any thread.
  virtual std::expected<void, std::string> start_file_drag(const std::string& window_label,
                                                           const std::filesystem::path& file) = 0;
};

}  // namespace platform
