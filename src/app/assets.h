// The page's files, carried in the program as brotli streams behind a perfect
// hash, and how a request of the page's origin is answered from them.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/config.h"
#include "platform/random.h"

namespace app {

struct AssetEntry {
  std::string_view path;  // below the page's root, beginning with "/"
  std::string_view data;  // one brotli stream
  std::size_t size = 0;   // the uncompressed size
};

struct InlineHashes {
  std::string_view page;
  std::span<const std::string_view> hashes;
};

struct AssetTable {
  std::span<const AssetEntry> entries;
  std::span<const std::uint32_t> displacements;  // the perfect hash (app/asset_hash.h)
  std::span<const std::int32_t> slots;
  std::span<const std::string_view> script_hashes;  // "'sha256-…'" of each script file
  std::span<const InlineHashes> inline_hashes;
};

// The table that the build embedded into this program.
const AssetTable& embedded_assets();

inline constexpr std::string_view kStyleNoncePlaceholder = "__QUILLARO_STYLE_NONCE__";
inline constexpr std::string_view kScriptNoncePlaceholder = "__QUILLARO_SCRIPT_NONCE__";

// The decompressed bytes of the entry with exactly this path.
std::optional<std::string> lookup_asset(const AssetTable& table, std::string_view key);

// The key that a request path resolves to: the path, then ".html", then
// "/index.html" appended, then the entry page; nullopt when none is in the table.
std::optional<std::string> resolve_asset_path(const AssetTable& table, std::string_view url_path);

// By the bytes' signature (unless the path ends in ".svg"), else by extension.
std::string asset_content_type(std::string_view path, std::string_view bytes);

struct ServedAsset {
  std::string body;
  std::string content_type;
  std::optional<std::string> policy;  // the "Content-Security-Policy" of an HTML answer
};

using NonceSource = std::function<std::uint64_t()>;

// Answers one request of the page's origin; nullopt is "not found". Every nonce
// placeholder of an HTML answer gets a fresh nonce, added to the policy.
std::optional<ServedAsset> serve_asset(const AssetTable& table, std::string_view url_path,
                                       const ContentSecurityPolicy& policy,
                                       const NonceSource& nonce = platform::random_u64);

}  // namespace app
