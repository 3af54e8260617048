// Native file dialogs through GtkFileChooserNative (portal-aware).
#pragma once

#include <gtk/gtk.h>

#include <functional>

#include "platform/dialogs.h"

namespace platform::gtk {

class GtkDialogs : public Dialogs {
 public:
  // `parent` gives the window the dialogs belong to (main thread), or nullptr.
  explicit GtkDialogs(std::function<GtkWidget*()> parent) : parent_(std::move(parent)) {}
  std::optional<std::filesystem::path> save_file(const SaveFileDialog& dialog) override;
  std::vector<std::filesystem::path> open_files(const OpenFilesDialog& dialog) override;
  std::optional<std::filesystem::path> pick_folder(const FolderDialog& dialog) override;

 private:
  std::function<GtkWidget*()> parent_;
};

}  // namespace platform::gtk
