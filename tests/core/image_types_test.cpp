/*
 * Checks how core maps between file extensions, MIME texts, leading bytes and the entries of its
 * image type table. The lookups differ in strictness: some match exactly and return null when
 * nothing fits, others search inside a text or fall back to a default type. The tables here record
 * those differences, so a change to one lookup should not be carried over to another unexamined.
 */
#include "core/image_types.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace {

TEST(ImageTypes, MimeForExtension) {
  // Anything not listed becomes image/png, including the empty extension. The match is
  // case-sensitive, so JPG falls back as well.
  const std::pair<const char*, const char*> cases[] = {
      {"jpg", "image/jpeg"}, {"jpeg", "image/jpeg"}, {"webp", "image/webp"}, {"gif", "image/gif"},
      {"bmp", "image/bmp"},  {"png", "image/png"},   {"", "image/png"},      {"tif", "image/png"},
      {"JPG", "image/png"},  {"heic", "image/png"},
  };
  for (const auto& [ext, mime] : cases) EXPECT_EQ(core::mime_for_extension(ext), mime) << ext;
}

TEST(ImageTypes, ExtensionForMime) {
  // This looks for a part of the text, with jpg and jpeg ahead of webp: x/webp; q=jpg gives jpg.
  // Case matters here, and types without an own rule, such as image/gif, give png.
  const std::pair<const char*, const char*> cases[] = {
      {"image/jpeg", "jpg"}, {"image/jpg", "jpg"},     {"image/webp", "webp"}, {"image/png", "png"},
      {"IMAGE/JPEG", "png"}, {"image/gif", "png"},     {"image/bmp", "png"},   {"", "png"},
      {"jpeg-webp", "jpg"},  {"x/webp; q=jpg", "jpg"},
  };
  for (const auto& [mime, ext] : cases) EXPECT_EQ(core::extension_for_mime(mime), ext) << mime;
}

TEST(ImageTypes, DetectImageType) {
  const std::string png = "\x89PNG\r\n\x1a\n";
  // Twelve bytes: RIFF, four bytes of size, then WEBP. The length is explicit because of the zero
  // bytes.
  const std::string webp = std::string("RIFF\x10\0\0\0WEBP", 12);
  struct Case {
    const char* name;
    std::optional<std::string_view> type;
    std::string bytes;
    const char* mime;
  };
  // A type text that names a known type wins over the bytes, whatever its case. Otherwise the
  // bytes decide between png and webp, and everything else is image/jpeg, even a gif or no data at
  // all.
  const Case cases[] = {
      {"type names png whatever the bytes", "Image/PNG", webp, "image/png"},
      {"type names webp", "image/webp", png, "image/webp"},
      {"type names jpg", "image/jpg", png, "image/jpeg"},
      {"png tested before webp", "image/webp+png", "", "image/png"},
      {"octet stream falls back to png bytes", "application/octet-stream", png, "image/png"},
      {"octet stream falls back to webp bytes", "application/octet-stream", webp, "image/webp"},
      {"no type, png bytes", std::nullopt, png, "image/png"},
      {"no type, only four png bytes", std::nullopt, "\x89PNG", "image/jpeg"},
      {"no type, webp bytes", std::nullopt, webp, "image/webp"},
      {"no type, eleven webp bytes", std::nullopt, webp.substr(0, 11), "image/jpeg"},
      {"no type, gif bytes", std::nullopt, "GIF89a\x01\0\x01\0\0\0", "image/jpeg"},
      {"no type, empty", std::nullopt, "", "image/jpeg"},
      {"empty type text, png bytes", "", png, "image/png"},
  };
  for (const auto& c : cases) EXPECT_EQ(core::detect_image_type(c.type, c.bytes), c.mime) << c.name;
}

TEST(ImageTypes, LeadingBytes) {
  using namespace std::string_literals;
  struct Case {
    const char* name;
    std::string bytes;
    // Compared by address: the lookup must return the table's own entry, or null for unknown
    // bytes.
    const core::ImageType* type;
  };
  // The short rows sit one byte below what is needed: 8 for png, 3 for jpeg, 12 for webp. The s
  // suffix keeps zero bytes inside the literals.
  const Case cases[] = {
      {"png", "\x89PNG\r\n\x1a\n"s, &core::kPng},
      {"seven png bytes", "\x89PNG\r\n\x1a"s, nullptr},
      {"jpeg", "\xFF\xD8\xFF"s, &core::kJpeg},
      {"start-of-image marker only", "\xFF\xD8"s, nullptr},
      {"gif 87a", "GIF87a"s, &core::kGif},
      {"gif 89a", "GIF89a"s, &core::kGif},
      {"gif of another version", "GIF88a"s, nullptr},
      {"bmp", "BM"s, &core::kBmp},
      {"webp", "RIFF\x10\0\0\0WEBP"s, &core::kWebp},
      {"eleven webp bytes", "RIFF\x10\0\0\0WEB"s, nullptr},
      {"riff of another kind", "RIFF\x10\0\0\0WAVE"s, nullptr},
      {"webp without riff", "RIFX\x10\0\0\0WEBP"s, nullptr},
      {"empty", ""s, nullptr},
  };
  for (const auto& c : cases) EXPECT_EQ(core::type_of_bytes(c.bytes), c.type) << c.name;
  EXPECT_EQ(core::type_of_bytes("BM", std::array{&core::kPng}), nullptr) << "only the types asked for";
}

TEST(ImageTypes, ListsOverTheTable) {
  // The order is part of the result, and jpeg contributes two extensions.
  EXPECT_EQ(core::image_extensions(), (std::vector<std::string>{"jpg", "jpeg", "png", "webp", "bmp", "gif"}));
  EXPECT_EQ(core::type_with_extension("jpeg"), &core::kJpeg);
  EXPECT_EQ(core::type_with_extension("JPG"), nullptr) << "exact";
  EXPECT_EQ(core::type_with_extension(""), nullptr);
  EXPECT_EQ(core::type_with_mime("image/gif"), &core::kGif);
  EXPECT_EQ(core::type_with_mime("image/gif", std::array{&core::kPng, &core::kJpeg}), nullptr);
  // extension_for_mime accepts image/jpg, but this lookup knows just the entry's own MIME text.
  EXPECT_EQ(core::type_with_mime("image/jpg"), nullptr) << "exact";
  const std::array png_then_webp{&core::kPng, &core::kWebp};
  // The order of the list decides, not the order within the text: webp stands first in the text,
  // yet png is returned.
  EXPECT_EQ(core::type_named_in("image/webp+png", png_then_webp), &core::kPng) << "first of the list";
  EXPECT_EQ(core::type_named_in("x-webp", png_then_webp), &core::kWebp);
  EXPECT_EQ(core::type_named_in("image/jpeg", png_then_webp), nullptr);
  EXPECT_EQ(core::type_named_in("", png_then_webp), nullptr);
}

}  // namespace
