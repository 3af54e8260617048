// A scripted platform for tests and the headless invoke tool: dialogs answer from a
// queue (an empty queue cancels), the windows and the window system answer what a
// test sets, and every request is recorded in order.
#pragma once

#include <deque>
#include <mutex>
#include <variant>

#include "platform/services.h"
#include "platform/shell.h"
#include "platform/window_system.h"

namespace platform {

class FakeDialogs : public Dialogs {
 public:
  // One answer per dialog, in order: a path (several for open_files), or cancel.
  void answer(std::filesystem::path p);
  void answer_many(std::vector<std::filesystem::path> paths);
  void cancel_next();

  std::optional<std::filesystem::path> save_file(const SaveFileDialog& dialog) override;
  std::vector<std::filesystem::path> open_files(const OpenFilesDialog& dialog) override;
  std::optional<std::filesystem::path> pick_folder(const FolderDialog& dialog) override;

  // What was asked, in order.
  using Request = std::variant<SaveFileDialog, OpenFilesDialog, FolderDialog>;
  std::vector<Request> requests() const;

 private:
  std::vector<std::filesystem::path> next();
  mutable std::mutex mutex_;
  std::deque<std::vector<std::filesystem::path>> answers_;
  std::vector<Request> requests_;
};

class FakeDesktop : public Desktop {
 public:
  struct Call {
    std::string what;  // "open_folder", "open_url", "reveal_item", "start_file_drag"
    std::string argument;
  };
  std::optional<std::string> fail_with;  // every call fails with this text when set

  std::expected<void, std::string> open_folder(const std::filesystem::path& dir) override;
  std::expected<void, std::string> open_url(const std::string& url) override;
  std::expected<void, std::string> reveal_item(const std::filesystem::path& item) override;
  std::expected<void, std::string> start_file_drag(const std::string& window_label,
                                                   const std::filesystem::path& file) override;
  std::vector<Call> calls() const;

 private:
  std::expected<void, std::string> record(std::string what, std::string argument);
  mutable std::mutex mutex_;
  std::vector<Call> calls_;
};

// A window system that answers as a test sets it.
class FakeWindowSystem : public WindowSystem {
 public:
  std::uint32_t build = 0;
  std::optional<bool> transparency;
  std::optional<std::string> handle_error;
  std::int32_t backdrop_rc = 0;   // result of the first setting of the backdrop type
  std::int32_t backdrop_rc2 = 0;  // result of every later one (the page's type)
  std::optional<std::string> accent_error;

  std::uint32_t build_number() override { return build; }
  std::optional<bool> transparency_setting() override { return transparency; }
  std::expected<NativeHandle, std::string> native_handle(std::string_view label) override;
  std::int32_t set_window_attribute(NativeHandle window, std::uint32_t attribute, std::int32_t value) override;
  std::expected<void, std::string> set_window_accent(NativeHandle window, std::uint32_t state,
                                                     std::uint32_t tint) override;
  // "attribute <id>=<value>" and "accent <state>/<tint>", in order.
  std::vector<std::string> calls() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
  int backdrop_sets_ = 0;
};

// The window `main`, present unless a test takes it away. Operations are recorded by
// name ("center", "show", "unminimize", "focus").
class FakeShell : public Shell {
 public:
  bool window = true;
  std::expected<WindowPosition, std::string> position = WindowPosition{100, 100};
  std::expected<bool, std::string> visible = false;
  std::optional<std::string> fail_ops;  // show/centre/focus/unminimise fail with this
  FakeWindowSystem system;

  bool has_window(std::string_view label) override { return window && label == kMainWindow; }
  std::expected<WindowPosition, std::string> outer_position(std::string_view) override { return position; }
  std::expected<bool, std::string> is_visible(std::string_view) override { return visible; }
  std::expected<void, std::string> center(std::string_view) override { return op("center"); }
  std::expected<void, std::string> show(std::string_view) override { return op("show"); }
  std::expected<void, std::string> unminimize(std::string_view) override { return op("unminimize"); }
  std::expected<void, std::string> set_focus(std::string_view) override { return op("focus"); }
  WindowSystem& window_system() override { return system; }
  std::vector<std::string> ops() const;

 private:
  std::expected<void, std::string> op(std::string name);
  mutable std::mutex mutex_;
  std::vector<std::string> ops_;
};

}  // namespace platform
