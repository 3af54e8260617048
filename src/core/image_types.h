// The image types the program knows, each with its MIME type, file extensions and
// leading bytes, in one table. The commands' own rules (which types a command accepts,
// which one it falls back to) are lists over this table. Also the base64 decoding
// every command applies to image data from the page.
#pragma once

#include <array>
#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace core {

// `bytes` at `offset` from the start of a file.
struct Mark {
  std::size_t offset = 0;
  std::string_view bytes;
};

// A file of the type starts with both marks; an empty second mark asks for nothing.
struct Signature {
  Mark first;
  Mark second;
};

struct ImageType {
  std::string_view mime;
  std::string_view extension;           // the one a file of this type is written with
  std::string_view also_named;          // another extension of the type, or empty
  std::array<Signature, 2> signatures;  // either one; an empty one matches nothing
};

inline constexpr ImageType kJpeg{"image/jpeg", "jpg", "jpeg", {Signature{{0, "\xFF\xD8\xFF"}, {}}}};
inline constexpr ImageType kPng{"image/png", "png", "", {Signature{{0, "\x89PNG\r\n\x1a\n"}, {}}}};
inline constexpr ImageType kWebp{"image/webp", "webp", "", {Signature{{0, "RIFF"}, {8, "WEBP"}}}};
inline constexpr ImageType kBmp{"image/bmp", "bmp", "", {Signature{{0, "BM"}, {}}}};
inline constexpr ImageType kGif{"image/gif", "gif", "", {Signature{{0, "GIF87a"}, {}}, Signature{{0, "GIF89a"}, {}}}};

using ImageTypes = std::span<const ImageType* const>;
// Every type, in the order the image filters and listings name their extensions.
inline constexpr std::array<const ImageType*, 5> kImageTypes{&kJpeg, &kPng, &kWebp, &kBmp, &kGif};

// The bytes start with one of the type's signatures.
bool has_signature(const ImageType& type, std::string_view bytes);
// The first type of `among` whose signature the bytes start with.
const ImageType* type_of_bytes(std::string_view bytes, ImageTypes among = kImageTypes);
// The type of `among` whose MIME type is exactly `mime`.
const ImageType* type_with_mime(std::string_view mime, ImageTypes among = kImageTypes);
// The type of `among` with exactly this extension (either of its two).
const ImageType* type_with_extension(std::string_view extension, ImageTypes among = kImageTypes);
// The first type of `among` whose subtype or one of whose extensions `text` holds
// anywhere, compared exactly ("image/jpg; q=1" names JPEG).
const ImageType* type_named_in(std::string_view text, ImageTypes among);
// Every extension of `among`, in order.
std::vector<std::string> image_extensions(ImageTypes among = kImageTypes);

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
