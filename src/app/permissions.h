// The permission table of the shell's built-in operations ("plugin:<family>|<op>").
// Program commands are not in it and pass unchecked.
#pragma once

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app {

struct CommandGrant {
  std::vector<std::string> windows;   // glob patterns over the calling window's label
  std::vector<std::string> webviews;  // glob patterns over the calling web view's label
  bool local_only = true;             // only the page served from the embedded assets
};

struct UrlScope {
  std::vector<std::string> allow;  // glob patterns over the whole URL
  std::vector<std::string> deny;
};

struct PermissionTable {
  std::map<std::string, std::vector<CommandGrant>, std::less<>> allowed;
  std::map<std::string, std::vector<CommandGrant>, std::less<>> denied;
  UrlScope opener_scope;
};

struct Caller {
  std::string_view window_label;
  std::string_view webview_label;
  bool local = false;  // the embedded page's origin
};

inline constexpr std::string_view kPluginPrefix = "plugin:";
inline constexpr std::string_view kOpenUrl = "plugin:opener|open_url";

const PermissionTable& permission_table();

bool is_builtin_operation(std::string_view name);

// "Command {key} not allowed by ACL" unless a grant of the allowed map matches.
std::expected<void, std::string> check_permission(const PermissionTable& table, std::string_view key,
                                                  const Caller& caller);

// "Not allowed to open url {url}" unless the URL matches the opener family's scope.
std::expected<void, std::string> check_open_url(const PermissionTable& table, std::string_view url);

// A native call is heard only from the web view of `main`, sent by the embedded
// page (its Origin header) while that page is what the view shows.
bool is_page_call(bool from_main_view, std::optional<std::string_view> origin, std::string_view shown_uri);
bool is_page_uri(std::string_view uri);

// "*" stands for any run of characters, "/" included; everything else is literal.
bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace app
