// The shell's built-in window and opener operations ("plugin:window|minimize",
// "plugin:opener|open_url", ...) that the page's calls reach once the permission
// table allowed them. Main thread: each is GTK work on the window `main`.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string_view>

#include "app/config.h"
#include "app/permissions.h"
#include "command/dispatch.h"
#include "core/json.h"

namespace platform::gtk {

// What a built-in operation works on: the calling window and the shell's services.
struct Builtin {
  GtkWindow* window;
  const core::json::Value& args;
  const app::ApplicationConfig& config;
  const app::PermissionTable& permissions;
  const command::Runtime& runtime;
  std::function<void()> quit;
  std::function<void(command::Reply)> answer_later;  // from any thread

  // The configuration of the window `main`, the only one.
  const app::WindowSpec& spec() const { return config.windows.front(); }
};

// The operation's answer; nullopt when it answers later through answer_later. A
// granted operation that means nothing here answers a clear error.
std::optional<command::Reply> run_builtin_operation(std::string_view key, Builtin& builtin);

}  // namespace platform::gtk
