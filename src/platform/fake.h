// A scripted platform for tests and the headless invoke tool: dialogs answer from a
// queue (an empty queue cancels), every request is recorded.
#pragma once

#include <deque>
#include <mutex>
#include <variant>

#include "platform/services.h"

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

}  // namespace platform
