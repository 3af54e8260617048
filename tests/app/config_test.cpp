/*
 * Pins the fixed parts of the application context to exact values: the security policy text, the
 * window and package settings, page addresses, the permission table and the rule for which web
 * view is listened to. Nothing is carried from one test to the next; the permission tests read the
 * shared permission_table() and leave it unchanged. Policy and error texts are compared literally,
 * so reordering a directive or rewording a refusal fails here.
 */
#include "app/config.h"

#include <gtest/gtest.h>

#include "app/assets.h"
#include "app/permissions.h"
#include "app/service_hosts.h"

namespace app {
namespace {

// The whole text is compared at once, so order, separators and the missing semicolon after the
// last directive all count. The two host names come from the constants, so a changed host needs no
// edit here.
TEST(SecurityPolicy, TenDirectivesInOrder) {
  const std::string expected =
      "default-src 'self'; base-uri 'self'; form-action 'none'; object-src 'none'; frame-src 'none'; "
      "img-src 'self' data: blob: https:; style-src 'self' 'unsafe-inline'; script-src 'self' 'wasm-unsafe-eval'; "
      "worker-src 'self'; connect-src ipc: http://ipc.localhost https://*." +
      std::string(kDeliveryDomain) + " https://" + std::string(kProductApiHost);
  EXPECT_EQ(policy_text(content_security_policy()), expected);
}

// The new source has to join the existing directive, because browsers ignore a second directive of
// the same name. The searched text ends with "; ", which also proves that the source went to the
// end of its directive.
TEST(SecurityPolicy, AddedSourcesJoinTheirDirective) {
  auto policy = content_security_policy();
  add_source(policy, "style-src", "'nonce-7'");
  add_source(policy, "script-src", "'sha256-x'");
  const auto text = policy_text(policy);
  EXPECT_NE(text.find("style-src 'self' 'unsafe-inline' 'nonce-7'; "), std::string::npos);
  EXPECT_NE(text.find("script-src 'self' 'wasm-unsafe-eval' 'sha256-x'; "), std::string::npos);
  EXPECT_FALSE(text.ends_with(";"));
}

TEST(Context, FixedConfiguration) {
  static const AssetTable empty{};
  const auto context = build_app_context(empty);
  ASSERT_EQ(context.config.windows.size(), 1u);
  const WindowSpec& w = context.config.windows[0];
  EXPECT_EQ(w.title, "Quillaro Studio｜Vessan创作");
  EXPECT_EQ(std::pair(w.width, w.height), std::pair(1200.0, 780.0));
  EXPECT_EQ(std::pair(w.min_width, w.min_height), std::pair(1040.0, 640.0));
  // The window is created hidden and appears later through show_main_window or its watchdog.
  EXPECT_FALSE(w.visible);
  EXPECT_FALSE(w.decorations);
  EXPECT_TRUE(w.transparent);
  EXPECT_EQ(context.config.identifier, "com.kestrav.studio");
  EXPECT_EQ(context.icon.size(), 4096u);
  EXPECT_EQ(context.package.description, "Quillaro Studio - AI image generation/editing desktop client");
}

TEST(Context, PageAddresses) {
  // The default url of WindowSpec is dropped from the address, while other paths are appended
  // unchanged, with or without a file extension.
  EXPECT_EQ(page_address(WindowSpec{}.url), "app://localhost/") << "the entry page is the origin's root";
  EXPECT_EQ(page_address("about.html"), "app://localhost/about.html");
  EXPECT_EQ(page_address("tools/matting"), "app://localhost/tools/matting");
}

TEST(Permissions, TableShape) {
  const auto& table = permission_table();
  EXPECT_EQ(table.allowed.size(), 100u);
  EXPECT_TRUE(table.denied.empty());
  // One key can carry several entries: is_focused has two, minimize one.
  EXPECT_EQ(table.allowed.at("plugin:window|is_focused").size(), 2u);
  EXPECT_EQ(table.allowed.at("plugin:window|minimize").size(), 1u);
  EXPECT_EQ(table.opener_scope.allow, (std::vector<std::string>{"mailto:*", "tel:*", "http://*", "https://*"}));
}

TEST(Permissions, Calls) {
  // The caller that the grants match. The later minimize rows change its labels or its flag, and
  // either change is enough for a refusal.
  const Caller page{"main", "main", true};
  struct Case {
    const char* key;
    Caller caller;
    bool allowed;
  };
  // The refused rows with this caller fail because of the command alone: minimize is granted,
  // unminimize is not. The last row has no plugin prefix and passes from a caller with both
  // foreign labels and a false flag.
  const std::vector<Case> cases = {
      {"plugin:window|start_dragging", page, true},
      {"plugin:window|minimize", page, true},
      {"plugin:window|toggle_maximize", page, true},
      {"plugin:window|is_focused", page, true},
      {"plugin:opener|open_url", page, true},
      {"plugin:opener|reveal_item_in_dir", page, true},
      {"plugin:window|set_size", page, false},
      {"plugin:window|show", page, false},
      {"plugin:window|set_title", page, false},
      {"plugin:window|unminimize", page, false},
      {"plugin:opener|open_path", page, false},
      {"plugin:window-state|save_window_state", page, false},
      {"plugin:window|minimize", Caller{"other", "other", true}, false},
      {"plugin:window|minimize", Caller{"main", "main", false}, false},
      {"show_main_window", Caller{"other", "other", false}, true},
  };
  for (const auto& c : cases) {
    auto r = check_permission(permission_table(), c.key, c.caller);
    EXPECT_EQ(r.has_value(), c.allowed) << c.key << " from " << c.caller.window_label;
    if (!r) {
      // The refusal names the command but not the caller, so an ungranted command and a foreign
      // caller read the same.
      EXPECT_EQ(r.error(), std::string("Command ") + c.key + " not allowed by ACL");
    }
  }
}

TEST(Permissions, OpenUrlScope) {
  for (const char* url : {"https://example.com/a?b#c", "http://x", "mailto:someone@example.com", "tel:+861234"}) {
    EXPECT_TRUE(check_open_url(permission_table(), url).has_value()) << url;
  }
  for (const char* url :
       {"file:///etc/passwd", "javascript:alert(1)", "HTTPS://EXAMPLE.COM", " https://x", "ftp://x"}) {
    auto r = check_open_url(permission_table(), url);
    ASSERT_FALSE(r.has_value()) << url;
    EXPECT_EQ(r.error(), std::string("Not allowed to open url ") + url);
  }
}

TEST(Permissions, OnlyTheEmbeddedPageOfMainIsHeard) {
  struct Case {
    const char* name;
    bool main_view;
    std::optional<std::string_view> origin;
    std::string_view shown;
    bool heard;
  };
  for (const auto& c : std::vector<Case>{
           {"the page", true, "app://localhost", "app://localhost/", true},
           {"the page on a route of its own", true, "app://localhost", "app://localhost/history/3", true},
           {"another web view", false, "app://localhost", "app://localhost/", false},
           {"a remote origin", true, "https://example.com", "app://localhost/", false},
           {"an opaque origin", true, "null", "app://localhost/", false},
           {"no origin header", true, std::nullopt, "app://localhost/", false},
           {"a look-alike origin", true, "app://localhost.evil", "app://localhost/", false},
           {"the view shows a remote page", true, "app://localhost", "https://example.com/", false},
           {"the view shows a look-alike host", true, "app://localhost", "app://localhostx/", false},
       }) {
    EXPECT_EQ(is_page_call(c.main_view, c.origin, c.shown), c.heard) << c.name;
  }
}

TEST(Glob, StarCrossesSlashes) {
  EXPECT_TRUE(glob_match("https://*", "https://a/b/c"));
  // If the first star takes "X", the second has to take "Yb" to reach the final c, so a star may
  // not settle for the nearest match.
  EXPECT_TRUE(glob_match("a*b*c", "aXbYbc"));
  // The pattern must cover the whole text: after "a/b" a "c" is left over.
  EXPECT_FALSE(glob_match("a*b", "a/bc"));
  EXPECT_TRUE(glob_match("*", ""));
  EXPECT_FALSE(glob_match("main", "main2"));
}

}  // namespace
}  // namespace app
