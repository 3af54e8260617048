// The desktop around the program: default handlers through GIO, the file manager
// over D-Bus, and dragging a file out of a window.
#pragma once

#include <gtk/gtk.h>

#include <functional>

#include "platform/desktop.h"

namespace platform::gtk {

class GtkDesktop : public Desktop {
 public:
  // `window` finds a toplevel by its label (main thread), or nullptr.
  explicit GtkDesktop(std::function<GtkWidget*(const std::string&)> window) : window_(std::move(window)) {}
  std::expected<void, std::string> open_folder(const std::filesystem::path& dir) override;
  std::expected<void, std::string> open_url(const std::string& url) override;
  // Shows the item selected in the file manager; without one, opens its folder.
  std::expected<void, std::string> reveal_item(const std::filesystem::path& item) override;
  // Offers `file` as text/uri-list, copy only, while the primary button is held.
  std::expected<void, std::string> start_file_drag(const std::string& window_label,
                                                   const std::filesystem::path& file) override;

 private:
  std::function<GtkWidget*(const std::string&)> window_;
};

}  // namespace platform::gtk
