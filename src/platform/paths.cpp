/*
 * Works out the per-user settings folder from the environment and the program's folder from the
 * process's /proc link, creating neither.
 */
#include <cstdlib>
#include <system_error>

#include "platform/services.h"

namespace platform {

std::filesystem::path user_config_dir(const std::string& identifier) {
  std::filesystem::path base;
  // An empty variable counts as unset: with HOME=/home/u, identifier "app" then gives
  // /home/u/.config/app.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = std::filesystem::path(home) / ".config";
  } else {
    base = std::filesystem::temp_directory_path();
  }
  return base / identifier;
}

std::filesystem::path executable_dir() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // Empty when unknown: callers report that rather than guess another folder.
  if (ec) return {};
  return exe.has_parent_path() ? exe.parent_path() : std::filesystem::path(".");
}

}  // namespace platform
