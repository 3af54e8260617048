// The program's fixed configuration: identity, the window `main`, the content
// security policy, the window icon and the package information.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/identity.h"

namespace app {

struct AssetTable;
struct PermissionTable;

// The page a window shows when it names none, and the page of a folder.
inline constexpr std::string_view kEntryPage = "index.html";

struct WindowSpec {
  std::string label = "main";
  std::string url{kEntryPage};  // below the page's origin
  std::string title = "Quillaro Studio｜Vessan创作";
  double width = 1200;
  double height = 780;
  double min_width = 1040;
  double min_height = 640;
  bool visible = false;
  bool focus = true;
  bool decorations = false;
  bool shadow = true;
  bool transparent = true;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool maximized = false;
  bool fullscreen = false;
  bool drag_drop_handling = false;  // dropped files reach the page as its own events
  bool zoom_hotkeys = false;
  bool incognito = false;
};

struct CspDirective {
  std::string name;
  std::vector<std::string> sources;
};
using ContentSecurityPolicy = std::vector<CspDirective>;

struct ApplicationConfig {
  std::string identifier{kIdentifier};
  std::string product_name = "Quillaro Studio";
  std::string version = "1.0.0";
  std::vector<WindowSpec> windows{WindowSpec{}};
  ContentSecurityPolicy security_policy;
};

struct SemanticVersion {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre_release;
  std::string build;
};

struct PackageIdentity {
  std::string name = "Quillaro Studio";
  SemanticVersion version{1, 0, 0, {}, {}};
  std::string authors = "you";
  std::string description = "Quillaro Studio - AI image generation/editing desktop client";
};

// 32 x 32 pixels, RGBA with 8 bits a channel.
inline constexpr int kIconSize = 32;
std::vector<std::uint8_t> window_icon_rgba();

// The page's origin and the one of its native calls.
inline constexpr std::string_view kPageScheme = "app";
inline constexpr std::string_view kPageOrigin = "app://localhost";
inline constexpr std::string_view kIpcScheme = "ipc";
inline constexpr std::string_view kIpcOrigin = "ipc://localhost";

// The address a window's web view loads for its `url`: the entry page at the origin's
// root (the asset server answers it there), any other page below it.
std::string page_address(std::string_view url);

ContentSecurityPolicy content_security_policy();
// Directives joined by "; ", sources by single spaces.
std::string policy_text(const ContentSecurityPolicy& policy);
void add_source(ContentSecurityPolicy& policy, std::string_view directive, std::string source);

struct AppContext {
  ApplicationConfig config;
  const AssetTable* assets = nullptr;
  std::vector<std::uint8_t> icon;
  PackageIdentity package;
  const PermissionTable* permissions = nullptr;
};

AppContext build_app_context(const AssetTable& assets);

}  // namespace app
