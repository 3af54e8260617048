/*
 * Pins down how header values are read and which may be sent. Tables of inputs and expected
 * results cover the readers, and the last test runs the fuzz entry on fixed seeds, where a broken
 * rule aborts the process.
 */
#include <gtest/gtest.h>

#include "delivery_download/header_fuzz.h"
#include "delivery_download/transfer.h"

namespace {

using namespace delivery_download;

TEST(DeliveryHeaders, UnsignedNumbers) {
  // A single plus sign and leading zeros are accepted. 18446744073709551615 is the largest 64-bit
  // value; one more gives no number instead of wrapping to 0.
  const struct {
    const char* text;
    std::optional<std::uint64_t> value;
  } cases[] = {
      {"120000", 120000},
      {"+5", 5},
      {"007", 7},
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"-1", std::nullopt},
      {"", std::nullopt},
      {"1 2", std::nullopt},
      {"0x10", std::nullopt},
      {"++1", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_unsigned_header(c.text), c.value) << c.text;
}

TEST(DeliveryHeaders, ContentTypeAndVisibleValues) {
  // Blanks around the type and everything from the semicolon on are dropped. A control or
  // non-ASCII byte makes the whole result empty, not just shorter.
  const struct {
    const char* value;
    const char* type;
  } cases[] = {
      {"image/png", "image/png"},         {"  image/png ; charset=binary", "image/png"},
      {"\timage/webp\t;x", "image/webp"}, {"image/png\x01", ""},
      {"image/p\xC3\xA9ng", ""},          {";image/png", ""},
  };
  for (const auto& c : cases) {
    core::http::Head head;
    head.headers = {{"content-type", c.value}};
    EXPECT_EQ(content_type_of(head), c.type) << c.value;
  }
  EXPECT_EQ(content_type_of(core::http::Head{}), "");
}

TEST(DeliveryHeaders, SendableHeaderValues) {
  EXPECT_TRUE(is_sendable_header_value("Bearer a\tb c\xC3\xA9"));
  // The explicit length keeps the zero byte in the view; a plain literal would end at "a" and
  // pass.
  EXPECT_FALSE(is_sendable_header_value(std::string_view("a\0b", 3)));
  EXPECT_FALSE(is_sendable_header_value("a\x7f"));
  EXPECT_FALSE(is_sendable_header_value("a\x1b"));
}

TEST(DeliveryHeaders, FuzzEntryOnHostileSeeds) {
  const std::string_view seeds[] = {
      "content-type: ;;;\ncontent-length: +\n",
      "content-type:\n:\n\n",
      "x-delivery-query-ms: 99999999999999999999999",
      std::string_view("content-type: a\0b\ncontent-length: 1", 36),
      "content-length: \xFF\xFE",
  };
  for (auto s : seeds) fuzz_delivery_headers(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

}  // namespace
