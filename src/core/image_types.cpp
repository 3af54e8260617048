#include "core/image_types.h"

#include <fmt/format.h>

#include "core/base64.h"

namespace core {

namespace {

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

std::string mime_for_extension(std::string_view extension) {
  if (extension == "jpg" || extension == "jpeg") return "image/jpeg";
  if (extension == "webp") return "image/webp";
  if (extension == "gif") return "image/gif";
  if (extension == "bmp") return "image/bmp";
  return "image/png";
}

std::string extension_for_mime(std::string_view mime) {
  if (contains(mime, "jpeg") || contains(mime, "jpg")) return "jpg";
  if (contains(mime, "webp")) return "webp";
  return "png";
}

std::string detect_image_type(std::optional<std::string_view> type, std::string_view bytes) {
  if (type) {
    const std::string lower = ascii_lower(*type);
    if (contains(lower, "png")) return "image/png";
    if (contains(lower, "webp")) return "image/webp";
    if (contains(lower, "jpeg") || contains(lower, "jpg")) return "image/jpeg";
  }
  if (bytes.size() >= 8 && bytes.starts_with("\x89PNG")) return "image/png";
  if (bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP") return "image/webp";
  return "image/jpeg";
}

std::expected<std::string, std::string> decode_base64_or_error(std::string_view text) {
  auto bytes = decode_base64(text);
  if (!bytes) return std::unexpected(fmt::format("base64 解码失败: {}", bytes.error()));
  return bytes;
}

}  // namespace core
