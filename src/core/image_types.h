// Mapping between file extensions, MIME types and image bytes, and the base64
// decoding every command applies to image data from the page.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace core {

// `extension` is already lower-case, without the dot; anything unknown is PNG.
std::string mime_for_extension(std::string_view extension);

// "jpg", "webp" or "png", by case-sensitive substring tests.
std::string extension_for_mime(std::string_view mime);

// The MIME type of a downloaded image: from its Content-Type when that names a
// known type, otherwise from the leading bytes (JPEG when nothing matches).
std::string detect_image_type(std::optional<std::string_view> type, std::string_view bytes);

// The bytes, or "base64 解码失败: " followed by the decoder's description.
std::expected<std::string, std::string> decode_base64_or_error(std::string_view text);

}  // namespace core
