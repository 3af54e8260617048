/*
 * Checks the JSON forms of the delivery records in both directions, then sends malformed requests
 * through the command table. The reading tests call the JSON reader directly, while the last one
 * uses a Harness, so it sees the exact error text a caller gets.
 */
#include "delivery_download/records.h"

#include <gtest/gtest.h>

#include "delivery_download/harness.h"

namespace {

using namespace delivery_download;

// Holds the first six elements and leaves the array open, so each case can close it or append to
// it.
const std::string kDirectArray6 =
    R"(["11111111-2222-4333-8444-555555555555","0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d","https://x/","t","k",5000)";

TEST(DeliveryRecords, DirectRequestForms) {
  // The seventh array element and the slowFailover key are optional and default to false. An
  // unknown key such as "extra" is ignored.
  const struct {
    std::string text;
    bool slow_failover;
  } cases[] = {
      {kDirectArray6 + "]", false},
      {kDirectArray6 + ",true]", true},
      {R"({"transferId":"a","requestId":"b","url":"u","token":"t","anonKey":"k","timeoutMs":1,"extra":0})", false},
      {R"({"transferId":"a","requestId":"b","url":"u","token":"t","anonKey":"k","timeoutMs":1,"slowFailover":true})",
       true},
  };
  for (const auto& c : cases) {
    auto r = core::read_json_text<DirectRequest>(c.text);
    // ASSERT ends the test here, because the next line dereferences the result.
    ASSERT_TRUE(r.has_value()) << c.text << ": " << r.error();
    EXPECT_EQ(r->slow_failover, c.slow_failover) << c.text;
  }
}

TEST(DeliveryRecords, WrittenForms) {
  // An absent status code is written as null, not left out.
  EXPECT_EQ(core::write_json(delivery_error(ErrorKind::integrity)), R"({"kind":"integrity","statusCode":null})");
  EXPECT_EQ(core::write_json(http_status_error(429)), R"({"kind":"http","statusCode":429})");
  // In contrast, the empty fifth member leaves no key at all in the output.
  EXPECT_EQ(core::write_json(DeliveryTiming{"first_byte", 10, 20, 30, std::nullopt, 7}),
            R"({"stage":"first_byte","receivedBytes":10,"totalBytes":20,"elapsedMs":30,"serverImageMs":7})");
  EXPECT_EQ(core::write_json(DirectResult{202, "{}", std::nullopt}), R"({"status":202,"json":"{}","image":null})");
}

// Argument faults are the command table's texts, not delivery errors, and run nothing.
TEST(DeliveryRecords, ArgumentErrorsThroughTheTable) {
  delivery_test::Harness h;
  // Eight elements where the record has nine. Cutting the closing bracket and adding ",1,2]" makes
  // ten, so the table covers both one too few and one too many.
  const std::string nine_minus_one =
      R"(["11111111-2222-4333-8444-555555555555","0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d","6f1c2a4e-0b7d-4c1a-9e3f-5a2b8c7d9e01",0,"image/png",1,"aa",["u"]])";
  const struct {
    const char* command;
    std::string request;
    const char* text;
  } cases[] = {
      {"download_saved_image", nine_minus_one,
       R"("invalid args `request` for command `download_saved_image`: invalid length 8, expected struct DownloadRequest with 9 elements")"},
      {"download_saved_image", nine_minus_one.substr(0, nine_minus_one.size() - 1) + ",1,2]",
       R"("invalid args `request` for command `download_saved_image`: invalid length 10, expected fewer elements in array")"},
      {"read_direct_result",
       R"({"transferId":"a","transferId":"b","requestId":"b","url":"u","token":"t","anonKey":"k","timeoutMs":1})",
       R"("invalid args `request` for command `read_direct_result`: duplicate field `transferId`")"},
      {"read_direct_result_bytes", R"({"transferId":"a","requestId":"b","url":"u","token":"t","anonKey":"k"})",
       R"("invalid args `request` for command `read_direct_result_bytes`: missing field `timeoutMs`")"},
      {"read_direct_result_bytes", kDirectArray6.substr(0, kDirectArray6.size() - 4) + "-5]",
       R"("invalid args `request` for command `read_direct_result_bytes`: invalid value: integer `-5`, expected u64")"},
  };
  // In the last case, dropping four characters removes "5000" but keeps the comma, so "-5]" puts a
  // negative number in the timeout's place.
  for (const auto& c : cases) {
    auto o = h.call(c.command, delivery_test::transfer_args(c.request));
    EXPECT_EQ(o.reply.kind, command::Reply::Kind::error) << c.request;
    EXPECT_EQ(o.reply.body, c.text) << c.request;
    EXPECT_TRUE(o.events.empty());
  }
  // The harness is shared by all cases, so an entry left in the download table by an earlier one
  // would still show here.
  EXPECT_TRUE(h.state.downloads.with([](auto& m) { return m.empty(); }));
}

}  // namespace
