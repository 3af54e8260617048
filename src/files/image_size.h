// Pixel sizes read from the headers of PNG, GIF, BMP, WebP and JPEG files.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace files {

struct ImageSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const ImageSize&) const = default;
};

// The size given by the first format whose header matches; nullopt when none does.
// Never reads outside `bytes`; also the fuzzing entry for header parsing.
std::optional<ImageSize> measure_image(std::string_view bytes);

struct MeasuredFile {
  std::optional<ImageSize> size;
  std::uint64_t length = 0;  // the file's length in bytes
};

// The same measurement over a file, reading only the parts the headers point at.
// A failure gives the system's error text.
std::expected<MeasuredFile, std::string> measure_image_file(const std::filesystem::path& path);

}  // namespace files
