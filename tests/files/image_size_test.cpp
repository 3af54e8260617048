/*
 * Builds small PNG, GIF, BMP, WebP and JPEG headers byte by byte and checks the width and height
 * that files::measure_image reads from them. The builders feed one table, cases(), which the
 * memory, file and mutation tests walk in turn, so a new row is covered three ways. Bytes without
 * a usable size are expected to give nullopt, while measure_image_file keeps its error for files
 * it cannot read.
 */
#include "files/image_size.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "support/command_harness.h"

namespace {

using namespace std::string_literals;
using files::ImageSize;

std::string be16(unsigned v) { return {static_cast<char>(v >> 8), static_cast<char>(v & 0xff)}; }
std::string le16(unsigned v) { return {static_cast<char>(v & 0xff), static_cast<char>(v >> 8)}; }
std::string le24(unsigned v) { return le16(v & 0xffff) + std::string(1, static_cast<char>(v >> 16)); }
std::string be32(std::uint32_t v) { return be16(v >> 16) + be16(v & 0xffff); }
std::string le32(std::uint32_t v) { return le16(v & 0xffff) + le16(v >> 16); }
std::string pad_to(std::string s, std::size_t n) {
  s.resize(std::max(s.size(), n), '\0');
  return s;
}

// The 16-byte prefix puts the width at offset 16 and the height at 20, so both are complete at 24
// bytes; the table still expects 24 to fail and 25 to pass. The explicit length keeps the literal
// from ending at its first NUL.
std::string png(std::uint32_t w, std::uint32_t h, std::size_t total = 33) {
  return pad_to(std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16) + be32(w) + be32(h), total);
}
std::string gif(unsigned w, unsigned h) { return "GIF89a" + le16(w) + le16(h) + "\0"s; }
// Width sits at offset 18 and height at 22. A negative height is stored as two's complement, so
// -600 goes in as 0xFFFFFDA8 and has to come back as 600.
std::string bmp(std::uint32_t w, std::int32_t h) {
  return pad_to(pad_to("BM", 18) + le32(w) + le32(static_cast<std::uint32_t>(h)), 27);
}
std::string riff(char chunk) { return std::string("RIFF\0\0\0\0WEBPVP8", 15) + chunk; }
std::string webp_lossy(unsigned w, unsigned h) { return pad_to(pad_to(riff(' '), 26) + le16(w) + le16(h), 31); }
std::string webp_lossless(unsigned w, unsigned h) {
  // Each side is stored minus one in 14 bits, so 16384 by 1 becomes 0x3FFF with the height bits
  // zero.
  return pad_to(pad_to(riff('L'), 21) + le32((w - 1) | (h - 1) << 14), 31);
}
std::string webp_extended(unsigned w, unsigned h) { return pad_to(riff('X'), 24) + le24(w - 1) + le24(h - 1) + "\0"s; }

// The length field counts its own two bytes but not the marker: the 14-byte body of kApp0 gets
// length 16.
std::string segment(unsigned marker, std::string_view body) {
  return std::string{'\xff', static_cast<char>(marker)} + be16(static_cast<unsigned>(body.size() + 2)) +
         std::string(body);
}
// Height comes before width. The body is 15 bytes, which gives the length 0x11 that the scan-limit
// rows spell out by hand.
std::string frame(unsigned marker, unsigned w, unsigned h) {
  return segment(marker, "\x08"s + be16(h) + be16(w) + "\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01"s);
}
const std::string kSoi = "\xff\xd8";
const std::string kApp0 = segment(0xE0, std::string("JFIF\0\x01\x01\0\0\x01\0\x01\0\0", 14));

struct Case {
  const char* what;
  std::string bytes;
  std::optional<ImageSize> size;
};

// Both scan-limit rows are 12 bytes long. In the first the frame marker is at offset 2 and one
// byte follows the width; in the second a stray NUL moves the marker to 3, so the width ends on
// the last byte and no size is expected.
std::vector<Case> cases() {
  return {
      {"png", png(640, 480), ImageSize{640, 480}},
      {"png of exactly 25 bytes", png(1, 2, 25), ImageSize{1, 2}},
      {"png header of 24 bytes", png(1, 2, 24), std::nullopt},
      {"png with the largest width", png(0xFFFFFFFF, 7), ImageSize{0xFFFFFFFF, 7}},
      {"gif89a", gif(320, 200), ImageSize{320, 200}},
      {"gif87a", "GIF87a" + le16(3) + le16(4) + "\0"s, ImageSize{3, 4}},
      {"gif of 10 bytes", gif(1, 1).substr(0, 10), std::nullopt},
      {"gif of another version", "GIF88a" + le16(3) + le16(4) + "\0"s, std::nullopt},
      {"bmp bottom-up", bmp(800, 600), ImageSize{800, 600}},
      {"bmp top-down, height -600", bmp(800, -600), ImageSize{800, 600}},
      {"bmp with the most negative height", bmp(1, INT32_MIN), ImageSize{1, 2147483648u}},
      {"bmp of 26 bytes", bmp(1, 1).substr(0, 26), std::nullopt},
      {"webp lossy, 14-bit masks", webp_lossy(0xC000 | 1000, 0x4000 | 700), ImageSize{1000, 700}},
      {"webp lossless", webp_lossless(16384, 1), ImageSize{16384, 1}},
      {"webp extended", webp_extended(16777216, 5), ImageSize{16777216, 5}},
      {"webp of 30 bytes", webp_lossy(1, 1).substr(0, 30), std::nullopt},
      {"webp with an unknown chunk", pad_to(riff('Z'), 31), std::nullopt},
      {"jpeg baseline after APP0", kSoi + kApp0 + frame(0xC0, 1920, 1080) + "\xff\xd9", ImageSize{1920, 1080}},
      {"jpeg extended sequential", kSoi + frame(0xC1, 5, 6) + "\xff\xd9", ImageSize{5, 6}},
      {"jpeg progressive", kSoi + kApp0 + frame(0xC2, 4000, 3000) + "\xff\xd9", ImageSize{4000, 3000}},
      {"jpeg with only lossless C3 frames", kSoi + kApp0 + frame(0xC3, 10, 10) + "\xff\xd9", std::nullopt},
      {"jpeg: RST and TEM markers are skipped", kSoi + "\xff\xd0\xff\x01" + frame(0xC0, 9, 8), ImageSize{9, 8}},
      {"jpeg: stray bytes before a marker", kSoi + "abc" + frame(0xC0, 9, 8), ImageSize{9, 8}},
      {"jpeg: segment length below 2", kSoi + "\xff\xe1\x00\x01"s + frame(0xC0, 9, 8), std::nullopt},
      {"jpeg: segment length past the end", kSoi + "\xff\xe1\xff\xff" + std::string(20, '\0'), std::nullopt},
      {"jpeg: frame header just inside the scan limit", kSoi + "\xff\xc0\x00\x11\x08"s + be16(7) + be16(9) + "\x03",
       ImageSize{9, 7}},
      {"jpeg: frame header at the scan limit", kSoi + "\0\xff\xc0\x00\x11\x08"s + be16(7) + be16(9), std::nullopt},
      {"jpeg of 11 bytes", pad_to(kSoi, 11), std::nullopt},
      {"empty", "", std::nullopt},
      {"text", "hello world, not an image", std::nullopt},
  };
}

// An exact-size heap copy, so that the sanitizer sees any read past the end.
std::optional<ImageSize> measure_exact(std::string_view bytes) {
  // A std::string has a readable NUL after its end, and a shortened view has the rest of its row;
  // either would hide an overrun.
  auto copy = std::make_unique<char[]>(bytes.size());
  std::copy(bytes.begin(), bytes.end(), copy.get());
  return files::measure_image({copy.get(), bytes.size()});
}

TEST(MeasureImage, Formats) {
  for (const auto& c : cases()) EXPECT_EQ(measure_exact(c.bytes), c.size) << c.what;
}

TEST(MeasureImage, FileGivesTheSameAnswerAsMemory) {
  test_support::TempDir dir;
  for (const auto& c : cases()) {
    const auto path = dir / "image";
    test_support::write_file(path, c.bytes);
    auto measured = files::measure_image_file(path);
    // A value is required even for rows without a size: the file was read, so its length is known.
    ASSERT_TRUE(measured.has_value()) << c.what;
    EXPECT_EQ(measured->size, c.size) << c.what;
    EXPECT_EQ(measured->length, c.bytes.size()) << c.what;
  }
}

TEST(MeasureImage, FileWithFrameFarBeyondTheFirstWindow) {
  // 40 APP segments of 64 KiB each put the frame header 2.5 MiB into the file.
  std::string jpeg = kSoi;
  // 65533 is the largest body that fits, since adding 2 gives 65535, the top of the 16-bit length.
  for (int k = 0; k < 40; ++k) jpeg += segment(0xE1, std::string(65533, 'x'));
  jpeg += frame(0xC2, 123, 456) + std::string(1000, '\0');
  test_support::TempDir dir;
  test_support::write_file(dir / "big.jpg", jpeg);
  auto measured = files::measure_image_file(dir / "big.jpg");
  ASSERT_TRUE(measured.has_value());
  EXPECT_EQ(measured->size, (ImageSize{123, 456}));
  EXPECT_EQ(measured->length, jpeg.size());
}

TEST(MeasureImage, FileErrorsCarryTheSystemText) {
  test_support::TempDir dir;
  EXPECT_EQ(files::measure_image_file(dir / "missing.png").error(), "No such file or directory (os error 2)");
  EXPECT_EQ(files::measure_image_file(dir.path()).error(), "Is a directory (os error 21)");
}

// The results are thrown away; only a crash or a sanitizer report fails here. The fixed seed makes
// a failing mutation repeatable.
TEST(MeasureImage, TruncatedAndMutatedHeadersStayInBounds) {
  std::mt19937 rng(1234);
  for (const auto& c : cases()) {
    for (std::size_t n = 0; n <= c.bytes.size(); ++n) measure_exact(std::string_view(c.bytes).substr(0, n));
    for (int round = 0; round < 200; ++round) {
      std::string mutated = c.bytes;
      // The empty row has no byte to change, and rng() % 0 would be undefined.
      if (mutated.empty()) break;
      for (int k = 0; k < 3; ++k) mutated[rng() % mutated.size()] = static_cast<char>(rng());
      measure_exact(mutated);
    }
  }
}

}  // namespace
