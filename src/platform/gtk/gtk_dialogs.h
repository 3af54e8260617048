// Native file dialogs through GtkFileChooserNative (portal-aware).
#pragma once

#include <gtk/gtk.h>

#include <functional>

#include "platform/services.h"

namespace platform::gtk {

class GtkDialogs : public Dialogs {
 public:
  // `parent` gives the window the dialogs belong to, or nullptr.
  explicit GtkDialogs(std::function<GtkWindow*()> parent) : parent_(std::move(parent)) {}
  std::optional<std::filesystem::path> save_file(const SaveFileDialog& dialog) override;
  std::vector<std::filesystem::path> open_files(const OpenFilesDialog& dialog) override;
  std::optional<std::filesystem::path> pick_folder(const FolderDialog& dialog) override;

 private:
  std::function<GtkWindow*()> parent_;
};

}  // namespace platform::gtk
