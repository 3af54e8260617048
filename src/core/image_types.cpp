/*
 * Matches image names and leading bytes against the header's table and turns the answer into MIME
 * types or extensions. Each lookup passes a test to one search that walks a list in order, so list
 * order settles ties and no match gives null. The string-returning functions replace that null
 * with a fallback, so their callers get a type even for unknown input.
 */
#include "core/image_types.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/ascii.h"
#include "core/base64.h"

namespace core {

namespace {

bool has_mark(std::string_view bytes, const Mark& mark) {
  // The size test comes first because substr throws when the offset lies past the end; WebP's
  // second mark, four bytes at offset 8, needs 12 bytes.
  return bytes.size() >= mark.offset + mark.bytes.size() && bytes.substr(mark.offset, mark.bytes.size()) == mark.bytes;
}

bool contains(std::string_view text, std::string_view part) {
  // find reports an empty part at position 0, so without the first test PNG's empty second
  // extension would match every text.
  return !part.empty() && text.find(part) != std::string_view::npos;
}

std::string_view subtype(const ImageType& type) { return type.mime.substr(type.mime.find('/') + 1); }

const ImageType* first_of(ImageTypes among, auto matches) {
  const auto it = std::ranges::find_if(among, [&](const ImageType* type) { return matches(*type); });
  return it == among.end() ? nullptr : *it;
}

// What the page's images are written as: JPEG and WebP by name, anything else PNG.
constexpr std::array<const ImageType*, 2> kWrittenByName{&kJpeg, &kWebp};
// What a download's Content-Type is read as, in this order.
constexpr std::array<const ImageType*, 3> kDownloadedByName{&kPng, &kWebp, &kJpeg};

}  // namespace

bool has_signature(const ImageType& type, std::string_view bytes) {
  return std::ranges::any_of(type.signatures, [&](const Signature& s) {
    // The unused second slot of a one-signature type has two empty marks, which has_mark accepts
    // for any bytes; the first test keeps that slot from matching.
    return !s.first.bytes.empty() && has_mark(bytes, s.first) && has_mark(bytes, s.second);
  });
}

const ImageType* type_of_bytes(std::string_view bytes, ImageTypes among) {
  return first_of(among, [&](const ImageType& type) { return has_signature(type, bytes); });
}

const ImageType* type_with_mime(std::string_view mime, ImageTypes among) {
  return first_of(among, [&](const ImageType& type) { return type.mime == mime; });
}

const ImageType* type_with_extension(std::string_view extension, ImageTypes among) {
  return first_of(among, [&](const ImageType& type) {
    // An empty extension would otherwise equal the empty second name of PNG, WebP, BMP and GIF.
    return !extension.empty() && (type.extension == extension || type.also_named == extension);
  });
}

const ImageType* type_named_in(std::string_view text, ImageTypes among) {
  return first_of(among, [&](const ImageType& type) {
    return contains(text, subtype(type)) || contains(text, type.extension) || contains(text, type.also_named);
  });
}

std::vector<std::string> image_extensions(ImageTypes among) {
  std::vector<std::string> out;
  for (const ImageType* type : among) {
    out.emplace_back(type->extension);
    if (!type->also_named.empty()) out.emplace_back(type->also_named);
  }
  return out;
}

std::string mime_for_extension(std::string_view extension) {
  const ImageType* type = type_with_extension(extension);
  return std::string(type ? type->mime : kPng.mime);
}

std::string extension_for_mime(std::string_view mime) {
  const ImageType* type = type_named_in(mime, kWrittenByName);
  return std::string(type ? type->extension : kPng.extension);
}

std::string detect_image_type(std::optional<std::string_view> type, std::string_view bytes) {
  if (type) {
    // Lower-cased because the substring tests are case-sensitive: "IMAGE/JPG" holds "jpg" and
    // gives "image/jpeg". A name found here wins without a look at the bytes.
    if (const ImageType* named = type_named_in(ascii_lower(*type), kDownloadedByName)) return std::string(named->mime);
  }
  // A download's PNG needs only the first four bytes of the signature, in at least eight.
  const std::string_view png_start = kPng.signatures[0].first.bytes.substr(0, 4);
  if (bytes.size() >= 8 && bytes.starts_with(png_start)) return std::string(kPng.mime);
  if (has_signature(kWebp, bytes)) return std::string(kWebp.mime);
  return std::string(kJpeg.mime);
}

std::expected<std::string, std::string> decode_base64_or_error(std::string_view text) {
  auto bytes = decode_base64(text);
  if (!bytes) return std::unexpected(fmt::format("base64 解码失败: {}", bytes.error()));
  return bytes;
}

}  // namespace core
