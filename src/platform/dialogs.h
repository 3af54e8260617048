// Native file dialogs: what a command asks, and the paths the user chose.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot
};

struct SaveFileDialog {
  std::string title;
  std::string default_name;
  std::vector<FileFilter> filters;
  std::optional<std::filesystem::path> directory;
};

struct OpenFilesDialog {
  std::string title;
  std::vector<FileFilter> filters;
  bool multiple = true;
};

struct FolderDialog {
  std::string title;
};

// Callable from any thread: the implementation runs the dialog on the main thread
// and waits. A cancelled dialog answers nullopt or an empty list.
class Dialogs {
 public:
  virtual ~Dialogs() = default;
  virtual std::optional<std::filesystem::path> save_file(const SaveFileDialog& dialog) = 0;
  virtual std::vector<std::filesystem::path> open_files(const OpenFilesDialog& dialog) = 0;
  virtual std::optional<std::filesystem::path> pick_folder(const FolderDialog& dialog) = 0;
};

}  // namespace platform
