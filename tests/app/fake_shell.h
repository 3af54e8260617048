// A scripted shell and window system: every operation is recorded in order.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "app/backdrop.h"
#include "app/shell.h"

namespace app::testing {

// Answers from the public fields and logs each setter call as text in calls. The defaults describe
// a system with build 0, no known transparency setting and setters that succeed.
class FakeWindowSystem : public WindowSystem {
 public:
  std::uint32_t build = 0;
  std::optional<bool> transparency;
  std::optional<std::string> handle_error;
  std::int32_t backdrop_rc = 0;   // result of setting the backdrop type
  std::int32_t backdrop_rc2 = 0;  // result of a second setting (the page's type)
  std::optional<std::string> accent_error;
  std::vector<std::string> calls;

  std::uint32_t build_number() override { return build; }
  std::optional<bool> transparency_setting() override { return transparency; }
  std::expected<NativeHandle, std::string> native_handle(std::string_view) override {
    if (handle_error) return std::unexpected(*handle_error);
    // The value is arbitrary, since the setters below ignore the handle they get.
    return NativeHandle{42};
  }
  std::int32_t set_window_attribute(NativeHandle, std::uint32_t attribute, std::int32_t value) override {
    calls.push_back("attribute " + std::to_string(attribute) + "=" + std::to_string(value));
    // Other attributes report 0 and do not advance the counter, so they cannot use up the result
    // meant for the first backdrop setting.
    if (attribute != kAttributeSystemBackdropType) return 0;
    // The first backdrop setting gets backdrop_rc, later ones backdrop_rc2. With -1 and 0 in these
    // fields, the calls return -1, 0, 0 and so on.
    return ++backdrop_sets == 1 ? backdrop_rc : backdrop_rc2;
  }
  std::expected<void, std::string> set_window_accent(NativeHandle, std::uint32_t state, std::uint32_t tint) override {
    calls.push_back("accent " + std::to_string(state) + "/" + std::to_string(tint));
    if (accent_error) return std::unexpected(*accent_error);
    return {};
  }

 private:
  int backdrop_sets = 0;
};

// The defaults describe an existing, hidden main window at 100, 100. Queries are answered from the
// fields and leave no trace; the four operations that go through op() are logged.
class FakeShell : public Shell {
 public:
  bool window = true;
  std::expected<WindowPosition, std::string> position = WindowPosition{100, 100};
  std::expected<bool, std::string> visible = false;
  std::optional<std::string> fail_ops;  // show/centre/focus/unminimise fail with this
  FakeWindowSystem system;

  std::vector<std::string> ops() {
    // Returns a copy made under the lock, so a test can compare it while another thread still adds
    // operations.
    std::lock_guard lock(mutex_);
    return ops_;
  }

  // Labels other than kMainWindow are unknown even while window is true.
  bool has_window(std::string_view label) override { return window && label == kMainWindow; }
  std::expected<WindowPosition, std::string> outer_position(std::string_view) override { return position; }
  std::expected<bool, std::string> is_visible(std::string_view) override { return visible; }
  std::expected<void, std::string> center(std::string_view) override { return op("center"); }
  std::expected<void, std::string> show(std::string_view) override { return op("show"); }
  std::expected<void, std::string> unminimize(std::string_view) override { return op("unminimize"); }
  std::expected<void, std::string> set_focus(std::string_view) override { return op("focus"); }
  WindowSystem& window_system() override { return system; }

 private:
  std::expected<void, std::string> op(std::string name) {
    std::lock_guard lock(mutex_);
    // Logged before the failure is returned, so a failed step still shows up and a test can see
    // whether the next one was tried.
    ops_.push_back(std::move(name));
    if (fail_ops) return std::unexpected(*fail_ops);
    return {};
  }
  std::mutex mutex_;
  std::vector<std::string> ops_;
};

}  // namespace app::testing
