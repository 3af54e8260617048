/*
 * Builds the fixed values the program starts with: the page address, the content security policy,
 * an icon drawn in code, and the context that bundles them. The policy stays a list of directives
 * so that add_source can still extend it before policy_text flattens it into one string.
 */
#include "app/config.h"

#include "app/permissions.h"
#include "app/service_hosts.h"

namespace app {

std::string page_address(std::string_view url) {
  std::string address = std::string(kPageOrigin) + "/";
  if (url != kEntryPage) address += url;
  return address;
}

ContentSecurityPolicy content_security_policy() {
  return {
      {"default-src", {"'self'"}},
      {"base-uri", {"'self'"}},
      {"form-action", {"'none'"}},
      {"object-src", {"'none'"}},
      {"frame-src", {"'none'"}},
      {"img-src", {"'self'", "data:", "blob:", "https:"}},
      {"style-src", {"'self'", "'unsafe-inline'"}},
      {"script-src", {"'self'", "'wasm-unsafe-eval'"}},
      {"worker-src", {"'self'"}},
      {"connect-src",
       {"ipc:", "http://ipc.localhost", std::string("https://*.") + std::string(kDeliveryDomain),
        std::string("https://") + std::string(kProductApiHost)}},
  };
}

std::string policy_text(const ContentSecurityPolicy& policy) {
  std::string out;
  for (const auto& d : policy) {
    if (!out.empty()) out += "; ";
    out += d.name;
    for (const auto& s : d.sources) {
      out += ' ';
      out += s;
    }
  }
  return out;
}

// Extends the first directive of that name. If there is none, a new one is added holding just this
// source, and a browser then no longer falls back to default-src for it.
void add_source(ContentSecurityPolicy& policy, std::string_view directive, std::string source) {
  for (auto& d : policy) {
    if (d.name == directive) {
      d.sources.push_back(std::move(source));
      return;
    }
  }
  policy.push_back({std::string(directive), {std::move(source)}});
}

// A rounded square in the brand yellow with a dark ring: legible at 32 pixels.
std::vector<std::uint8_t> window_icon_rgba() {
  std::vector<std::uint8_t> rgba(kIconSize * kIconSize * 4, 0);
  const double c = (kIconSize - 1) / 2.0;
  for (int y = 0; y < kIconSize; ++y) {
    for (int x = 0; x < kIconSize; ++x) {
      const double dx = x - c, dy = y - c;
      const double corner_x = dx < 0 ? -dx : dx, corner_y = dy < 0 ? -dy : dy;
      const double ox = corner_x > 10 ? corner_x - 10 : 0, oy = corner_y > 10 ? corner_y - 10 : 0;
      // The centre is 15.5, so pixel (0,0) has ox = oy = 5.5 and 60.5 > 36: it stays transparent.
      // Pixel (0,15) has oy = 0 and 30.25, so it is painted.
      if (ox * ox + oy * oy > 36) continue;  // outside the rounded square
      const double r2 = dx * dx + dy * dy;
      const bool ring = r2 >= 7 * 7 && r2 <= 10 * 10;
      std::uint8_t* px = &rgba[static_cast<std::size_t>((y * kIconSize + x) * 4)];
      px[0] = ring ? 0x16 : 0xf5;
      px[1] = ring ? 0x18 : 0xc5;
      px[2] = ring ? 0x1b : 0x18;
      px[3] = 0xff;
    }
  }
  return rgba;
}

AppContext build_app_context(const AssetTable& assets) {
  AppContext context;
  context.config.security_policy = content_security_policy();
  // Borrowed, not copied: the asset table must outlive the context.
  context.assets = &assets;
  context.icon = window_icon_rgba();
  context.permissions = &permission_table();
  return context;
}

}  // namespace app
