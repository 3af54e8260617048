#include "platform/paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <system_error>
#include <vector>

#include <fmt/format.h>

namespace platform {

namespace {

// An XDG variable counts only when it holds an absolute path, as the XDG
// specification says.
std::optional<std::filesystem::path> xdg_folder(const char* variable) {
  const char* value = std::getenv(variable);
  if (!value || !*value || value[0] != '/') return std::nullopt;
  return std::filesystem::path(value);
}

// The home folder that the password database gives the current user.
std::optional<std::filesystem::path> password_database_home() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  while (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
         buffer.size() < (1u << 20)) {
    buffer.resize(buffer.size() * 2);
  }
  if (!found || !found->pw_dir || !*found->pw_dir) return std::nullopt;
  return std::filesystem::path(found->pw_dir);
}

}  // namespace

std::expected<std::filesystem::path, std::string> user_config_dir(const std::string& identifier) {
  if (auto xdg = xdg_folder("XDG_CONFIG_HOME")) return *xdg / identifier;
  if (const char* home = std::getenv("HOME"); home && *home)
    return std::filesystem::path(home) / ".config" / identifier;
  if (auto home = password_database_home()) return *home / ".config" / identifier;
  // Never a shared folder: another user could plant settings there.
  return std::unexpected(
      fmt::format("no home folder: HOME and XDG_CONFIG_HOME are unset and the password database has no home for uid {}",
                  ::getuid()));
}

std::filesystem::path executable_dir() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // Empty when unknown: callers report that rather than guess another folder.
  if (ec) return {};
  return exe.has_parent_path() ? exe.parent_path() : std::filesystem::path(".");
}

}  // namespace platform
