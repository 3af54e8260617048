/*
 * Answers a request path with a decompressed asset, its content type and, for HTML, a policy made
 * for that one answer. The path is first resolved to a key that the table holds, and that key, not
 * the request path, then drives decompression, typing and the choice of inline hashes. Lookups
 * hash the key to a bucket, take the bucket's displacement and hash again to a slot. The type is
 * settled from the stored bytes before nonces are written into the body, and the policy text is
 * made last, once every nonce and hash has been added.
 */
#include "app/assets.h"

#include <array>
#include <cstring>

#include <brotli/decode.h>
#include <fmt/format.h>

#include "app/asset_hash.h"
#include "core/ascii.h"
#include "core/image_types.h"

namespace app {
namespace {

// The sizes of displacements and slots must be powers of two, since the hash is masked with size -
// 1. The result points into the table's entries and lives as long as they do.
const AssetEntry* find_entry(const AssetTable& table, std::string_view key) {
  // With a size of zero the mask would wrap round and index an empty span.
  if (table.slots.empty() || table.displacements.empty()) return nullptr;
  const std::uint32_t displacement = table.displacements[asset_bucket(key, table.displacements.size())];
  const std::int32_t index = table.slots[asset_slot(key, displacement, table.slots.size())];
  if (index < 0 || static_cast<std::size_t>(index) >= table.entries.size()) return nullptr;
  const AssetEntry& entry = table.entries[static_cast<std::size_t>(index)];
  // A path outside the table still hashes to some slot, often a filled one, so only this
  // comparison tells a hit from a miss.
  return entry.path == key ? &entry : nullptr;
}

// The magic must sit exactly at the offset. Magics are written as sv literals because those keep
// embedded NUL bytes; a plain literal turned into a view would stop at the first one.
struct Signature {
  std::size_t offset;
  std::string_view magic;
  std::string_view type;
};

using namespace std::string_view_literals;

// Known file signatures besides the program's image types: other images, fonts, audio,
// video, archives, documents, executables.
constexpr std::array kSignatures = {
    Signature{0, "\x00\x00\x01\x00"sv, "image/vnd.microsoft.icon"},
    Signature{0, "II*\x00"sv, "image/tiff"},
    Signature{0, "MM\x00*"sv, "image/tiff"},
    Signature{4, "ftypavif"sv, "image/avif"},
    Signature{4, "ftypheic"sv, "image/heic"},
    Signature{4, "ftypheix"sv, "image/heic"},
    Signature{4, "ftypmif1"sv, "image/heif"},
    Signature{0, "wOFF"sv, "application/font-woff"},
    Signature{0, "wOF2"sv, "application/font-woff"},
    Signature{0, "\x00\x01\x00\x00\x00"sv, "application/font-sfnt"},
    Signature{0, "OTTO"sv, "application/font-sfnt"},
    Signature{0, "ID3"sv, "audio/mpeg"},
    Signature{0, "OggS"sv, "audio/ogg"},
    Signature{0, "fLaC"sv, "audio/x-flac"},
    Signature{8, "WAVE"sv, "audio/x-wav"},
    Signature{4, "ftypisom"sv, "video/mp4"},
    Signature{4, "ftypmp42"sv, "video/mp4"},
    Signature{0, "\x1A\x45\xDF\xA3"sv, "video/webm"},
    Signature{0, "PK\x03\x04"sv, "application/zip"},
    Signature{0, "\x1F\x8B"sv, "application/gzip"},
    Signature{0, "7z\xBC\xAF\x27\x1C"sv, "application/x-7z-compressed"},
    Signature{0, "%PDF"sv, "application/pdf"},
    Signature{0,
              "\x00"
              "asm"sv,
              "application/wasm"},
    Signature{0,
              "\x7F"
              "ELF"sv,
              "application/x-executable"},
    Signature{0, "MZ"sv, "application/vnd.microsoft.portable-executable"},
};

// Opening tags that mark an HTML document, after leading white space, compared
// without case and followed by a space or ">".
constexpr std::array kHtmlTags = {"<!DOCTYPE HTML"sv,
                                  "<HTML"sv,
                                  "<HEAD"sv,
                                  "<SCRIPT"sv,
                                  "<IFRAME"sv,
                                  "<H1"sv,
                                  "<DIV"sv,
                                  "<FONT"sv,
                                  "<TABLE"sv,
                                  "<A"sv,
                                  "<STYLE"sv,
                                  "<TITLE"sv,
                                  "<B"sv,
                                  "<BODY"sv,
                                  "<BR"sv,
                                  "<P"sv,
                                  "<!--"sv};

bool looks_like_html(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\n' || bytes[i] == '\r')) ++i;
  const std::string_view rest = bytes.substr(i);
  for (auto tag : kHtmlTags) {
    // A byte must follow the tag, so a body of just "<p" is not HTML while "<p>" is.
    if (rest.size() <= tag.size()) continue;
    const bool same = core::equal_ignoring_ascii_case(rest.substr(0, tag.size()), tag);
    // The following byte keeps short tags from matching longer names: "<article>" begins with
    // "<A", but its next byte is "r".
    if (same && (rest[tag.size()] == ' ' || rest[tag.size()] == '>')) return true;
  }
  return false;
}

// The first match wins: the program's own image types, then the table in its order, then the text
// forms.
std::optional<std::string_view> type_by_signature(std::string_view bytes) {
  if (const core::ImageType* image = core::type_of_bytes(bytes)) return image->mime;
  for (const auto& s : kSignatures) {
    // The length is checked first because substr throws when the offset lies past the end. "WAVE"
    // at offset 8 needs at least 12 bytes.
    if (bytes.size() >= s.offset + s.magic.size() && bytes.substr(s.offset, s.magic.size()) == s.magic) {
      return s.type;
    }
  }
  if (looks_like_html(bytes)) return "text/html";
  if (bytes.starts_with("<?xml ")) return "text/xml";
  if (bytes.starts_with("#!")) return "text/x-shellscript";
  return std::nullopt;
}

std::string_view type_by_extension(std::string_view path) {
  // The last dot counts, so "/app.min.js" gives "js". A path without a dot is compared whole and
  // ends at the fallback. Case matters: "JS" is not found.
  const auto dot = path.rfind('.');
  const std::string_view ext = dot == std::string_view::npos ? path : path.substr(dot + 1);
  struct Row {
    std::string_view ext;
    std::string_view type;
  };
  static constexpr std::array kTypes = {
      Row{"css", "text/css"},
      Row{"less", "text/css"},
      Row{"sass", "text/css"},
      Row{"styl", "text/css"},
      Row{"csv", "text/csv"},
      Row{"html", "text/html"},
      Row{"ico", "image/vnd.microsoft.icon"},
      Row{"js", "text/javascript"},
      Row{"mjs", "text/javascript"},
      Row{"json", "application/json"},
      Row{"jsonld", "application/ld+json"},
      Row{"mp4", "video/mp4"},
      Row{"bin", "application/octet-stream"},
      Row{"rtf", "application/rtf"},
      Row{"svg", "image/svg+xml"},
      Row{"txt", "text/plain"},
  };
  for (const auto& r : kTypes) {
    if (r.ext == ext) return r.type;
  }
  return "text/html";
}

// Replaces every placeholder with its own fresh nonce and returns the nonces' sources.
std::vector<std::string> fill_nonces(std::string& body, std::string_view placeholder, const NonceSource& nonce) {
  std::vector<std::string> sources;
  std::size_t at = 0;
  while ((at = body.find(placeholder, at)) != std::string::npos) {
    // The nonce is written in decimal, so it needs no escaping in an attribute or in the policy. A
    // nonce of 42 puts 42 in the body and 'nonce-42' in the sources.
    const std::string value = fmt::format("{}", nonce());
    body.replace(at, placeholder.size(), value);
    // The search goes on behind the inserted value, which is therefore not scanned again.
    at += value.size();
    sources.push_back(fmt::format("'nonce-{}'", value));
  }
  return sources;
}

}  // namespace

// The key must match exactly; the fallbacks belong to resolve_asset_path.
std::optional<std::string> lookup_asset(const AssetTable& table, std::string_view key) {
  const AssetEntry* entry = find_entry(table, key);
  if (!entry) return std::nullopt;
  // The output buffer has just the recorded size: a longer stream fails in the decoder, and a
  // shorter one is caught by the size comparison.
  std::string out(entry->size, '\0');
  std::size_t out_size = out.size();
  const auto result =
      BrotliDecoderDecompress(entry->data.size(), reinterpret_cast<const std::uint8_t*>(entry->data.data()), &out_size,
                              reinterpret_cast<std::uint8_t*>(out.data()));
  // A stream that does not decode to its recorded size is a fault of the build.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || out_size != entry->size) return std::nullopt;
  return out;
}

std::optional<std::string> resolve_asset_path(const AssetTable& table, std::string_view url_path) {
  std::string path(url_path);
  // Only one slash is dropped. "/docs/" becomes "/docs", and "/" becomes empty and so turns into
  // the entry page.
  if (path.ends_with('/')) path.pop_back();
  if (path.empty()) path = kEntryPage;
  if (!path.starts_with('/')) path.insert(path.begin(), '/');
  const std::string entry = "/" + std::string(kEntryPage);
  // The first candidate in the table wins. For "/docs" with only "/docs/index.html" stored, the
  // third one hits. An unknown path, even one like "/none.png", ends at the entry page.
  for (std::string candidate : {path, path + ".html", path + entry, entry}) {
    if (find_entry(table, candidate)) return candidate;
  }
  return std::nullopt;
}

std::string asset_content_type(std::string_view path, std::string_view bytes) {
  // An SVG that opens with "<?xml " would be typed text/xml by its bytes, so here the extension
  // decides.
  if (!path.ends_with(".svg")) {
    if (auto type = type_by_signature(bytes); type && *type != "text/plain") return std::string(*type);
  }
  return std::string(type_by_extension(path));
}

std::optional<ServedAsset> serve_asset(const AssetTable& table, std::string_view url_path,
                                       const ContentSecurityPolicy& policy, const NonceSource& nonce) {
  auto key = resolve_asset_path(table, url_path);
  if (!key) return std::nullopt;
  auto bytes = lookup_asset(table, *key);
  if (!bytes) return std::nullopt;
  std::string type = asset_content_type(*key, *bytes);
  // The type had to be worked out before this line, which moves the bytes away.
  ServedAsset served{std::move(*bytes), std::move(type), std::nullopt};
  if (served.content_type != "text/html") return served;

  // Works on a copy, so that one answer's nonces do not gather in the caller's policy.
  ContentSecurityPolicy extended = policy;
  for (auto& source : fill_nonces(served.body, kStyleNoncePlaceholder, nonce))
    add_source(extended, "style-src", source);
  for (auto& source : fill_nonces(served.body, kScriptNoncePlaceholder, nonce))
    add_source(extended, "script-src", source);
  // These hashes go to every HTML answer, whereas inline hashes go only to the page whose path
  // equals the resolved key.
  for (auto hash : table.script_hashes) add_source(extended, "script-src", std::string(hash));
  for (const auto& page : table.inline_hashes) {
    if (page.page != *key) continue;
    for (auto hash : page.hashes) add_source(extended, "script-src", std::string(hash));
  }
  served.policy = policy_text(extended);
  return served;
}

}  // namespace app
