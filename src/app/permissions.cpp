/*
 * Decides which built-in operations a caller may run and which URLs may be opened. The lists below
 * are turned once into a map from "plugin:family|operation" to grants, and check_permission looks
 * a key up there and compares each grant with the caller's labels and origin. Labels and URLs go
 * through the same glob_match. is_page_call stands apart from the table and judges a call by its
 * view, its origin and the page shown.
 */
#include "app/permissions.h"

#include <array>

#include <fmt/format.h>

#include "app/config.h"

namespace app {
namespace {

// One entry yields one key per operation: "event" with "listen" becomes "plugin:event|listen".
struct Family {
  std::string_view name;
  std::vector<std::string_view> operations;
};

// The default sets of the nine core families, the opener's default set, and the
// seven single window grants (is_focused is in both, so it holds two grants).
const std::vector<Family>& granted_families() {
  static const std::vector<Family> families = {
      {"app",
       {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "supports_multiple_windows",
        "version", "shell_version"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu",
       {"append",
        "create_default",
        "get",
        "insert",
        "is_checked",
        "is_enabled",
        "items",
        "new",
        "popup",
        "prepend",
        "remove",
        "remove_at",
        "set_accelerator",
        "set_as_app_menu",
        "set_as_help_menu_for_nsapp",
        "set_as_window_menu",
        "set_as_windows_menu_for_nsapp",
        "set_checked",
        "set_enabled",
        "set_icon",
        "set_text",
        "text"}},
      {"opener", {"open_url", "reveal_item_in_dir"}},
      {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
      {"resources", {"close"}},
      {"tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template", "set_menu",
        "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
      {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
      {"window", {"activity_name",      "available_monitors", "current_monitor", "cursor_position",
                  "get_all_windows",    "inner_position",     "inner_size",      "internal_toggle_maximize",
                  "is_always_on_top",   "is_closable",        "is_decorated",    "is_enabled",
                  "is_focused",         "is_fullscreen",      "is_maximizable",  "is_maximized",
                  "is_minimizable",     "is_minimized",       "is_resizable",    "is_visible",
                  "monitor_from_point", "outer_position",     "outer_size",      "primary_monitor",
                  "scale_factor",       "scene_identifier",   "theme",           "title"}},
  };
  return families;
}

constexpr std::array<std::string_view, 7> kSingleWindowGrants = {
    "close", "minimize", "maximize", "unmaximize", "toggle_maximize", "start_dragging", "is_focused"};

// Tied to the window label "main" with no web view pattern, and only for local callers.
CommandGrant main_window_grant() { return CommandGrant{{"main"}, {}, true}; }

bool any_glob(const std::vector<std::string>& patterns, std::string_view text) {
  for (const auto& p : patterns) {
    if (glob_match(p, text)) return true;
  }
  return false;
}

// One matching label, of the web view or of the window, is enough. An empty pattern list matches
// nothing, so a grant with both lists empty never applies.
bool grant_matches(const CommandGrant& grant, const Caller& caller) {
  const bool label = any_glob(grant.webviews, caller.webview_label) || any_glob(grant.windows, caller.window_label);
  return label && (!grant.local_only || caller.local);
}

// The map's std::less<> lets find take the string_view without building a string. An unknown key
// gives false, which reads as "not denied" in one map and "not allowed" in the other.
bool any_grant(const std::map<std::string, std::vector<CommandGrant>, std::less<>>& map, std::string_view key,
               const Caller& caller) {
  auto it = map.find(key);
  if (it == map.end()) return false;
  for (const auto& g : it->second) {
    if (grant_matches(g, caller)) return true;
  }
  return false;
}

PermissionTable build_table() {
  PermissionTable table;
  for (const auto& family : granted_families()) {
    for (auto op : family.operations) {
      table.allowed[fmt::format("plugin:{}|{}", family.name, op)].push_back(main_window_grant());
    }
  }
  for (auto op : kSingleWindowGrants) {
    // operator[] creates an empty list for a new key, so "close" gets its first grant here.
    auto& grants = table.allowed[fmt::format("plugin:window|{}", op)];
    // The default set already grants is_focused; the single grant adds an identical one.
    if (grants.empty() || op == "is_focused") grants.push_back(main_window_grant());
  }
  table.opener_scope.allow = {"mailto:*", "tel:*", "http://*", "https://*"};
  return table;
}

}  // namespace

// Built on the first call and kept until the program ends, so pointers to it, like the one in
// AppContext, stay valid.
const PermissionTable& permission_table() {
  static const PermissionTable table = build_table();
  return table;
}

bool is_builtin_operation(std::string_view name) { return name.starts_with(kPluginPrefix); }

std::expected<void, std::string> check_permission(const PermissionTable& table, std::string_view key,
                                                  const Caller& caller) {
  if (!is_builtin_operation(key)) return {};
  // A matching denial wins over any grant, and a key found in neither map is refused. A new
  // built-in operation therefore has to be added to the lists above before the page can use it.
  if (any_grant(table.denied, key, caller) || !any_grant(table.allowed, key, caller)) {
    return std::unexpected(fmt::format("Command {} not allowed by ACL", key));
  }
  return {};
}

std::expected<void, std::string> check_open_url(const PermissionTable& table, std::string_view url) {
  // A deny pattern overrides an allow pattern, and an empty allow list refuses every URL.
  if (any_glob(table.opener_scope.allow, url) && !any_glob(table.opener_scope.deny, url)) return {};
  return std::unexpected(fmt::format("Not allowed to open url {}", url));
}

bool is_page_uri(std::string_view uri) {
  return uri == kPageOrigin || (uri.starts_with(kPageOrigin) && uri.substr(kPageOrigin.size()).starts_with('/'));
}

bool is_page_call(bool from_main_view, std::optional<std::string_view> origin, std::string_view shown_uri) {
  // All three must hold. A missing origin compares unequal to kPageOrigin, so a call without one
  // is turned away.
  return from_main_view && origin == kPageOrigin && is_page_uri(shown_uri);
}

bool glob_match(std::string_view pattern, std::string_view text) {
  // Iterative wildcard match with backtracking to the last "*".
  std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  // With "a*c" and "abcc", the star first stands for nothing, then grows to "b". The first "c"
  // matches but leaves text over, so the star grows to "bc" and the last "c" ends the match.
  while (t < text.size()) {
    // Tested before the literal case; otherwise a "*" in the text would use up the pattern's star
    // as a plain character.
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      // Lets the last star swallow one more character and retries from just behind it. Earlier
      // stars need no retry, since a later star can absorb whatever they would have taken.
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Leftover pattern means failure: "ab" does not match the text "a", while "a*" does.
  return p == pattern.size();
}

}  // namespace app
