#include "platform/fake.h"

#include <fmt/format.h>

namespace platform {

void FakeDialogs::answer(std::filesystem::path p) {
  std::lock_guard lock(mutex_);
  answers_.push_back({std::move(p)});
}

// `save_file` and `pick_folder` use only the first of these paths and discard the rest; an empty
// list acts as a cancel.
void FakeDialogs::answer_many(std::vector<std::filesystem::path> paths) {
  std::lock_guard lock(mutex_);
  answers_.push_back(std::move(paths));
}

// An empty list stands for a cancelled dialog and keeps its place in the queue, so a later answer
// is not used too early.
void FakeDialogs::cancel_next() {
  std::lock_guard lock(mutex_);
  answers_.push_back({});
}

// The caller must hold `mutex_`; locking it again here would be undefined, as `std::mutex` is not
// recursive. An exhausted queue looks the same as a cancel.
std::vector<std::filesystem::path> FakeDialogs::next() {
  if (answers_.empty()) return {};
  auto a = std::move(answers_.front());
  answers_.pop_front();
  return a;
}

std::optional<std::filesystem::path> FakeDialogs::save_file(const SaveFileDialog& dialog) {
  std::lock_guard lock(mutex_);
  // Recorded before the answer is taken, so cancelled dialogs show up in `requests` too.
  requests_.emplace_back(dialog);
  auto a = next();
  if (a.empty()) return std::nullopt;
  return a.front();
}

std::vector<std::filesystem::path> FakeDialogs::open_files(const OpenFilesDialog& dialog) {
  std::lock_guard lock(mutex_);
  requests_.emplace_back(dialog);
  return next();
}

std::optional<std::filesystem::path> FakeDialogs::pick_folder(const FolderDialog& dialog) {
  std::lock_guard lock(mutex_);
  requests_.emplace_back(dialog);
  auto a = next();
  if (a.empty()) return std::nullopt;
  return a.front();
}

std::vector<FakeDialogs::Request> FakeDialogs::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

// The call is logged before `fail_with` is looked at, so failed calls appear in `calls` as well.
std::expected<void, std::string> FakeDesktop::record(std::string what, std::string argument) {
  std::lock_guard lock(mutex_);
  calls_.push_back({std::move(what), std::move(argument)});
  if (fail_with) return std::unexpected(*fail_with);
  return {};
}

std::expected<void, std::string> FakeDesktop::open_folder(const std::filesystem::path& dir) {
  return record("open_folder", dir.string());
}

std::expected<void, std::string> FakeDesktop::open_url(const std::string& url) { return record("open_url", url); }

std::expected<void, std::string> FakeDesktop::reveal_item(const std::filesystem::path& item) {
  return record("reveal_item", item.string());
}

std::expected<void, std::string> FakeDesktop::start_file_drag(const std::string& window_label,
                                                              const std::filesystem::path& file) {
  // Label and path share the one argument field, as in "main:/tmp/a.jpg".
  return record("start_file_drag", window_label + ":" + file.string());
}

std::vector<FakeDesktop::Call> FakeDesktop::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

// Leaves no entry in `calls`, unlike the two setters below.
std::expected<NativeHandle, std::string> FakeWindowSystem::native_handle(std::string_view) {
  if (handle_error) return std::unexpected(*handle_error);
  return NativeHandle{42};
}

std::int32_t FakeWindowSystem::set_window_attribute(NativeHandle, std::uint32_t attribute, std::int32_t value) {
  std::lock_guard lock(mutex_);
  calls_.push_back(fmt::format("attribute {}={}", attribute, value));
  if (attribute != kAttributeSystemBackdropType) return 0;
  // Only settings of the backdrop type advance the counter. With `backdrop_rc` = -1 and
  // `backdrop_rc2` = 0 the first answers -1 and each later one 0, so a test can fail one step and
  // let the next succeed.
  return ++backdrop_sets_ == 1 ? backdrop_rc : backdrop_rc2;
}

std::expected<void, std::string> FakeWindowSystem::set_window_accent(NativeHandle, std::uint32_t state,
                                                                     std::uint32_t tint) {
  std::lock_guard lock(mutex_);
  calls_.push_back(fmt::format("accent {}/{}", state, tint));
  if (accent_error) return std::unexpected(*accent_error);
  return {};
}

std::vector<std::string> FakeWindowSystem::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

// The name is stored even when `fail_ops` makes the operation fail, so `ops` lists attempts, not
// successes.
std::expected<void, std::string> FakeShell::op(std::string name) {
  std::lock_guard lock(mutex_);
  ops_.push_back(std::move(name));
  if (fail_ops) return std::unexpected(*fail_ops);
  return {};
}

std::vector<std::string> FakeShell::ops() const {
  std::lock_guard lock(mutex_);
  return ops_;
}

}  // namespace platform
