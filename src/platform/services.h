// What the commands need from the desktop, behind one interface so that the
// logic above it never names GTK. The GTK implementation lives in platform/gtk;
// platform/fake.h scripts it for tests and the headless invoke tool.
#pragma once

#include <expected>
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

// Native dialogs. Callable from any thread: the implementation runs the dialog on
// the main thread and waits. A cancelled dialog answers nullopt or an empty list.
class Dialogs {
 public:
  virtual ~Dialogs() = default;
  virtual std::optional<std::filesystem::path> save_file(const SaveFileDialog& dialog) = 0;
  virtual std::vector<std::filesystem::path> open_files(const OpenFilesDialog& dialog) = 0;
  virtual std::optional<std::filesystem::path> pick_folder(const FolderDialog& dialog) = 0;
};

// The desktop around the program: file manager, default handlers, drag-out.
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

// Everything a command may reach besides AppState.
struct Services {
  Dialogs* dialogs = nullptr;
  Desktop* desktop = nullptr;
  std::filesystem::path config_dir;  // the per-user folder (settings, window state, drag cache); empty when unknown
};

// $XDG_CONFIG_HOME (else $HOME/.config, else the password database's home folder
// for the current user, then .config) joined with the application identifier. When
// there is no home folder at all, the error describes why: the program then has no
// per-user folder rather than a shared one.
std::expected<std::filesystem::path, std::string> user_config_dir(const std::string& identifier);

// The folder of the running executable, from /proc/self/exe; empty when that cannot be read.
std::filesystem::path executable_dir();

}  // namespace platform
