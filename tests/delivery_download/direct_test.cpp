#include <gtest/gtest.h>

#include <thread>

#include <fmt/format.h>

#include "core/base64.h"
#include "core/json.h"
#include "core/sha256.h"
#include "delivery_download/delivery.h"
#include "delivery_download/harness.h"

namespace {

using namespace delivery_test;
using namespace std::chrono_literals;

struct Envelope {
  std::uint32_t meta_length = 0;
  core::json::Value meta;
  std::string image;
};

// Reads the envelope by its layout alone.
Envelope open_envelope(const std::string& bytes) {
  Envelope e;
  EXPECT_GE(bytes.size(), 8u);
  EXPECT_EQ(bytes.substr(0, 4), "QLR1");
  for (int i = 3; i >= 0; --i) e.meta_length = e.meta_length << 8 | static_cast<unsigned char>(bytes[4 + i]);
  auto meta = core::json::parse(std::string_view(bytes).substr(8, e.meta_length));
  EXPECT_TRUE(meta.has_value());
  if (meta) e.meta = *meta;
  e.image = bytes.substr(8 + e.meta_length);
  return e;
}

std::string field(const core::json::Value& v, std::string_view key) {
  const auto* f = v.find(key);
  if (!f) return "<absent>";
  return f->is_null() ? "null" : f->text;
}

std::string stages(const CallResult& o) {
  std::string out;
  for (const auto& e : o.events) {
    if (!out.empty()) out += ' ';
    out += field(*core::json::parse(e.json), "stage");
  }
  return out;
}

TEST(DirectRead, BytesEnvelopeOfAnImage) {
  Harness h;
  auto o = h.call("read_direct_result_bytes", transfer_args(direct_request("size=300000,query=5,imagems=120001")));
  ASSERT_EQ(o.reply.kind, command::Reply::Kind::bytes) << o.reply.body;
  const Envelope e = open_envelope(o.reply.body);
  const std::string image = delivery_fixture::image_body("image/png", 300000);
  EXPECT_EQ(o.reply.body.size(), 8 + e.meta_length + 300000);
  EXPECT_EQ(e.image, image);
  EXPECT_EQ(field(e.meta, "status"), "200");
  EXPECT_EQ(field(e.meta, "requestId"), kRequest);
  EXPECT_EQ(field(e.meta, "json"), "null");
  EXPECT_EQ(field(e.meta, "mimeType"), "image/png");
  EXPECT_EQ(field(e.meta, "byteLength"), "300000");
  EXPECT_EQ(field(e.meta, "sha256"), core::sha256_hex(image));
  EXPECT_NE(field(e.meta, "elapsedMs"), "<absent>");
  const std::string order = stages(o);
  EXPECT_TRUE(order.starts_with("response_headers first_byte")) << order;
  EXPECT_TRUE(order.ends_with("body_complete validated")) << order;
  for (const auto& event : o.events) {
    auto v = *core::json::parse(event.json);
    EXPECT_EQ(field(v, "totalBytes"), "300000");
    EXPECT_EQ(field(v, "serverQueryMs"), "5");
    EXPECT_EQ(field(v, "serverImageMs"), "<absent>") << "over 120000";
  }
  EXPECT_EQ(field(*core::json::parse(o.events.front().json), "receivedBytes"), "0");
}

TEST(DirectRead, JsonResultOfAnImage) {
  Harness h;
  auto o = h.call("read_direct_result", transfer_args(direct_request("type=webp,size=5000,sha=upper,query=-1")));
  ASSERT_TRUE(o.reply.ok()) << o.reply.body;
  auto v = *core::json::parse(o.reply.body);
  EXPECT_EQ(field(v, "status"), "200");
  EXPECT_EQ(field(v, "json"), "null");
  const auto& image = *v.find("image");
  const std::string bytes = delivery_fixture::image_body("image/webp", 5000);
  EXPECT_EQ(core::decode_base64(field(image, "base64")).value(), bytes);
  EXPECT_EQ(field(image, "mimeType"), "image/webp");
  EXPECT_EQ(field(image, "sha256"), core::sha256_hex(bytes)) << "lower case whatever the header";
  EXPECT_EQ(field(image, "attempt"), "1");
  EXPECT_EQ(o.events.front().json, R"({"attempt":1,"receivedBytes":0,"totalBytes":5000,"stage":"downloading"})");
  EXPECT_EQ(o.events.back().json, R"({"attempt":1,"receivedBytes":5000,"totalBytes":5000,"stage":"downloading"})");
}

TEST(DirectRead, SendsTheRequestBodyAndCredentials) {
  Harness h;
  ASSERT_TRUE(h.call("read_direct_result", transfer_args(direct_request("kind=json"))).reply.ok());
  const auto sent = fixture().seen().back();
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(
      sent.body,
      fmt::format(R"({{"action":"result","deliveryFormat":"binary-v1","requestId":"{}","waitMs":12000}})", kRequest));
  EXPECT_EQ(sent.authorization, "Bearer kind=json");
  EXPECT_EQ(sent.apikey, "anon-key");
  EXPECT_EQ(sent.content_type, "application/json");
}

struct JsonFormCase {
  const char* script;
  const char* reply;  // "status N" or an error object
  bool bytes_command;
};

TEST(DirectRead, JsonFormResponses) {
  const JsonFormCase cases[] = {
      {"kind=json,status=202", "status 202", false},
      {"kind=json,status=404", "status 404", true},
      {"kind=json,status=500,format=none", "status 500", true},
      {"kind=json,format=binary-v1", "status 200", false},
      {"kind=json,format=direct-v2", "status 200", true},
      {"kind=json,size=524288", "status 200", true},
      {"kind=json,size=524288", "status 200", false},
      {"kind=json,size=524289", R"({"kind":"integrity","statusCode":null})", true},
      {"kind=json,size=524289", R"({"kind":"integrity","statusCode":null})", false},
      {"kind=json,size=524288,fill=ctrl", R"({"kind":"validation","statusCode":null})", true},
      {"kind=json,size=524288,fill=ctrl", "status 200", false},
      {"kind=json,fill=badutf8", R"({"kind":"validation","statusCode":null})", false},
  };
  for (const auto& c : cases) {
    Harness h;
    auto o = h.call(c.bytes_command ? "read_direct_result_bytes" : "read_direct_result",
                    transfer_args(direct_request(c.script)));
    const std::string name = fmt::format("{} ({})", c.script, c.bytes_command ? "bytes" : "json");
    EXPECT_TRUE(o.events.empty()) << name;
    if (!std::string_view(c.reply).starts_with("status")) {
      EXPECT_EQ(o.reply.body, c.reply) << name;
      continue;
    }
    ASSERT_TRUE(o.reply.ok()) << name << ": " << o.reply.body;
    core::json::Value v;
    if (c.bytes_command) {
      const Envelope e = open_envelope(o.reply.body);
      EXPECT_TRUE(e.image.empty()) << name;
      EXPECT_EQ(o.reply.body.size(), 8 + e.meta_length) << name;
      EXPECT_EQ(field(e.meta, "byteLength"), "0") << name;
      EXPECT_EQ(field(e.meta, "mimeType"), "null") << name;
      v = e.meta;
    } else {
      v = *core::json::parse(o.reply.body);
      EXPECT_EQ(field(v, "image"), "null") << name;
    }
    EXPECT_EQ(fmt::format("status {}", field(v, "status")), c.reply) << name;
    EXPECT_NE(field(v, "json"), "null") << name;
  }
}

TEST(DirectRead, EnvelopeLengthIsLittleEndian) {
  Harness h;
  auto o = h.call("read_direct_result_bytes", transfer_args(direct_request("kind=json,size=400")));
  ASSERT_EQ(o.reply.kind, command::Reply::Kind::bytes);
  // A metadata text of 300 bytes reads 2C 01 00 00; this one is longer than 255 too.
  const Envelope e = open_envelope(o.reply.body);
  ASSERT_GT(e.meta_length, 255u);
  EXPECT_EQ(o.reply.body.substr(4, 4),
            std::string({static_cast<char>(e.meta_length & 0xFF), static_cast<char>(e.meta_length >> 8), '\0', '\0'}));
}

TEST(DirectRead, ImageResponseChecks) {
  const struct {
    const char* script;
    const char* error;  // nullptr: accepted
  } cases[] = {
      {"status=206", R"({"kind":"validation","statusCode":null})"},
      {"reqid=upper", R"({"kind":"validation","statusCode":null})"},
      {"reqid=other", R"({"kind":"validation","statusCode":null})"},
      {"reqid=none", R"({"kind":"validation","statusCode":null})"},
      {"ctype=text/plain", R"({"kind":"validation","statusCode":null})"},
      {"ctype=none", R"({"kind":"validation","statusCode":null})"},
      {"ctype=image/png; charset=x", nullptr},
      {"sha=bad", R"({"kind":"integrity","statusCode":null})"},
      {"sha=none", nullptr},
      {"sha=upper", nullptr},
      {"lead=bad", R"({"kind":"integrity","statusCode":null})"},
      {"type=gif,lead=bad", R"({"kind":"integrity","statusCode":null})"},
      {"type=gif,size=6", nullptr},
      {"type=jpeg,size=3", nullptr},
      {"type=webp,size=11", R"({"kind":"integrity","statusCode":null})"},
      {"type=webp,size=12", nullptr},
      {"type=png,size=7", R"({"kind":"integrity","statusCode":null})"},
  };
  for (const auto& c : cases) {
    Harness h;
    auto o = h.call("read_direct_result_bytes", transfer_args(direct_request(c.script)));
    if (c.error) {
      EXPECT_EQ(o.reply.body, c.error) << c.script;
    } else {
      ASSERT_EQ(o.reply.kind, command::Reply::Kind::bytes) << c.script << ": " << o.reply.body;
      const Envelope e = open_envelope(o.reply.body);
      EXPECT_EQ(field(e.meta, "sha256"), core::sha256_hex(e.image)) << c.script;
    }
  }
}

TEST(DirectRead, HeaderValueTheClientCannotSend) {
  Harness h;
  const std::size_t before = fixture().seen().size();
  auto o = h.call("read_direct_result", transfer_args(direct_request("kind=json,\x01")));
  EXPECT_EQ(o.reply.body, R"({"kind":"network","statusCode":null})");
  EXPECT_EQ(fixture().seen().size(), before);
}

TEST(DirectRead, CancelAndDeadline) {
  Harness h;
  auto stalled = h.start("read_direct_result_bytes", transfer_args(direct_request("size=400000,stall=9000")));
  auto held = h.start("read_direct_result", transfer_args(direct_request("kind=json,hang=5000", 1200, false,
                                                                         "22222222-2222-4333-8444-555555555555")));
  std::this_thread::sleep_for(600ms);
  const auto cancelled_at = Clock::now();
  h.call("cancel_saved_image_download", fmt::format(R"({{"transferId":"{}"}})", kTransfer));
  auto o = stalled.get();
  EXPECT_EQ(o.reply.body, R"({"kind":"cancelled","statusCode":null})");
  EXPECT_LT(o.answered - cancelled_at, 250ms);
  auto d = held.get();
  EXPECT_EQ(d.reply.body, R"({"kind":"timeout","statusCode":null})");
  EXPECT_TRUE(h.state.downloads.with([](auto& m) { return m.empty(); }));
}

TEST(DirectRead, SlowFailoverGivesUpATrickle) {
  Harness h;
  const auto start = Clock::now();
  auto o = h.call("read_direct_result_bytes", transfer_args(direct_request("size=4194304,trickle=65536", 30000, true)));
  EXPECT_EQ(o.reply.body, R"({"kind":"slow","statusCode":null})");
  EXPECT_GE(o.answered - start, 7900ms);
  EXPECT_LT(o.answered - start, 13s);
}

TEST(SlowTransferDetector, Windows) {
  using delivery_download::detect_slow_transfer;
  constexpr std::uint64_t total = 100 * 1048576;
  struct Step {
    std::uint64_t t, r;
    bool slow;
  };
  const struct {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"two slow windows in a row", {{0, 0, false}, {4000, 65536, false}, {8000, 131072, true}}},
      {"a window under 4 s is not judged", {{0, 0, false}, {3999, 1, false}, {4000, 2, false}, {8000, 3, true}}},
      {"a fast window clears the strike",
       {{0, 0, false}, {4000, 1, false}, {8000, 8 * 1048576, false}, {12000, 8 * 1048576 + 1, false}}},
      {"little left is never slow", {{0, 0, false}, {4000, total - 524288, false}, {8000, total - 524288, false}}},
      {"rate that ends within 20 s", {{0, 0, false}, {4000, total - 5000000, false}, {8000, total - 4000000, false}}},
  };
  for (const auto& c : cases) {
    delivery_download::SlowTransferDetector d;
    for (const auto& s : c.steps)
      EXPECT_EQ(detect_slow_transfer(d, s.t, s.r, total), s.slow) << c.name << " at " << s.t;
  }
}

}  // namespace
