#include <gtest/gtest.h>

#include <thread>

#include <fmt/format.h>

#include "core/ascii.h"
#include "core/base64.h"
#include "core/json.h"
#include "core/sha256.h"
#include "delivery_download/harness.h"
#include "delivery_download/validation.h"

namespace {

using namespace delivery_test;
using namespace std::chrono_literals;

std::string stages(const CallResult& o) {
  std::string out;
  for (const auto& e : o.events) {
    auto v = core::json::parse(e.json);
    out += fmt::format("{}{}:{}", out.empty() ? "" : " ", v->find("attempt")->text, v->find("stage")->text);
  }
  return out;
}

std::size_t requests_to(int host_index) {
  std::size_t n = 0;
  for (const auto& r : fixture().seen()) {
    n += r.host.starts_with(delivery_download::kDeliveryHosts[static_cast<std::size_t>(host_index)]);
  }
  return n;
}

std::vector<std::string> both_urls(const std::string& token) { return {storage_url(0, token), storage_url(1, token)}; }

core::json::Value reply_value(const CallResult& o) { return *core::json::parse(o.reply.body); }

struct FailoverCase {
  const char* token;
  bool two_urls;
  const char* reply;  // the error object, or "attempt N" for a success
  const char* stages;
  std::size_t second_host_requests;
};

TEST(Download, FailoverByKindAndStatus) {
  const FailoverCase cases[] = {
      {"s404.ok", true, R"({"kind":"http","statusCode":404})", "1:connecting", 0},
      {"s302.ok", true, R"({"kind":"http","statusCode":302})", "1:connecting", 0},
      {"s403.ok", true, R"({"kind":"http","statusCode":403})", "1:connecting", 0},
      {"s503.ok", true, "attempt 2", "1:connecting 2:connecting 2:downloading", 1},
      {"s500.ok", true, "attempt 2", "1:connecting 2:connecting 2:downloading", 1},
      {"s408.ok", true, "attempt 2", "1:connecting 2:connecting 2:downloading", 1},
      {"s429.ok", true, "attempt 2", "1:connecting 2:connecting 2:downloading", 1},
      {"s503.s404", true, R"({"kind":"http","statusCode":404})", "1:connecting 2:connecting", 1},
      {"s503.s503", true, R"({"kind":"http","statusCode":503})", "1:connecting 2:connecting", 1},
      {"notype.ok", true, "attempt 2", "1:connecting 2:connecting 2:downloading", 1},
      {"badsum.ok", true, "attempt 2", "1:connecting 1:downloading 2:connecting 2:downloading", 1},
      {"s206", false, "attempt 1", "1:connecting 1:downloading", 0},
      {"charset", false, "attempt 1", "1:connecting 1:downloading", 0},
      {"notype", false, R"({"kind":"integrity","statusCode":null})", "1:connecting", 0},
      {"badtype", false, R"({"kind":"integrity","statusCode":null})", "1:connecting", 0},
      {"short", false, R"({"kind":"integrity","statusCode":null})", "1:connecting", 0},
      {"long", false, R"({"kind":"integrity","statusCode":null})", "1:connecting", 0},
      {"badsum", false, R"({"kind":"integrity","statusCode":null})", "1:connecting 1:downloading", 0},
  };
  for (const auto& c : cases) {
    Harness h;
    const std::size_t before = requests_to(1);
    const auto urls = c.two_urls ? both_urls(c.token) : std::vector<std::string>{storage_url(0, c.token)};
    auto o = h.call("download_saved_image", transfer_args(download_request(urls, 4096)));
    if (std::string_view(c.reply).starts_with("attempt")) {
      ASSERT_TRUE(o.reply.ok()) << c.token << ": " << o.reply.body;
      EXPECT_EQ(fmt::format("attempt {}", reply_value(o).find("attempt")->text), c.reply) << c.token;
    } else {
      EXPECT_EQ(o.reply.kind, command::Reply::Kind::error) << c.token;
      EXPECT_EQ(o.reply.body, c.reply) << c.token;
    }
    // "short" stores 4095 of 4096 bytes and "long" stops at the first excess byte.
    std::string seen = stages(o);
    if (std::string_view(c.token) == "short") seen = seen.substr(0, seen.find(" 1:downloading"));
    EXPECT_EQ(seen, c.stages) << c.token;
    EXPECT_EQ(requests_to(1) - before, c.second_host_requests) << c.token;
    EXPECT_TRUE(h.state.downloads.with([](auto& m) { return m.empty(); })) << c.token;
  }
}

TEST(Download, ResultOfSecondUrlAndLowerCaseDigest) {
  Harness h;
  std::string request = download_request(both_urls("s503.ok_70000"), 70000);
  const std::string digest = core::sha256_hex(delivery_fixture::image_body("image/png", 70000));
  request.replace(request.find(digest), digest.size(), core::ascii_upper(digest));
  auto o = h.call("download_saved_image", transfer_args(request));
  ASSERT_TRUE(o.reply.ok()) << o.reply.body;
  auto v = reply_value(o);
  EXPECT_EQ(v.find("sha256")->text, digest);
  EXPECT_EQ(v.find("attempt")->text, "2");
  EXPECT_EQ(v.find("byteLength")->text, "70000");
  EXPECT_EQ(v.find("mimeType")->text, "image/png");
  EXPECT_EQ(core::decode_base64(v.find("base64")->text).value(), delivery_fixture::image_body("image/png", 70000));
  EXPECT_EQ(o.events.back().json, R"({"attempt":2,"receivedBytes":70000,"totalBytes":70000,"stage":"downloading"})");
  EXPECT_EQ(fixture().seen().back().cache_control, "no-store");
}

TEST(Download, ProgressAtMostEvery200ms) {
  Harness h;
  auto o = h.call("download_saved_image", transfer_args(download_request({storage_url(0, "trickle_131072")}, 131072)));
  ASSERT_TRUE(o.reply.ok()) << o.reply.body;
  ASSERT_GE(o.events.size(), 4u);
  EXPECT_EQ(o.events.front().json, R"({"attempt":1,"receivedBytes":0,"totalBytes":131072,"stage":"connecting"})");
  std::uint64_t last_count = 0;
  for (std::size_t i = 1; i < o.events.size(); ++i) {
    auto v = *core::json::parse(o.events[i].json);
    const std::uint64_t count = std::stoull(v.find("receivedBytes")->text);
    EXPECT_GT(count, last_count);
    last_count = count;
    // Only the event that reports completion may follow the one before sooner.
    if (i >= 2 && count < 131072) {
      EXPECT_GE(o.events[i].at - o.events[i - 1].at, 190ms) << i;
    }
  }
  EXPECT_EQ(last_count, 131072u);
}

TEST(Download, SlowOnlyOnTheFirstOfTwoUrls) {
  Harness h;
  // 64 KiB/s: below the slow rate, so the first of two URLs is given up after 8 s...
  auto two = h.start("download_saved_image",
                     transfer_args(download_request(both_urls("trickle_1048576.ok_1048576"), 1048576)));
  // ...while a lone URL, and a second URL, are never abandoned as slow.
  auto lone =
      h.start("download_saved_image", transfer_args(download_request({storage_url(0, "trickle_655360")}, 655360, 30000,
                                                                     "22222222-2222-4333-8444-555555555555")));
  auto second =
      h.start("download_saved_image", transfer_args(download_request(both_urls("s503.trickle_655360"), 655360, 30000,
                                                                     "33333333-2222-4333-8444-555555555555")));
  auto o = two.get();
  ASSERT_TRUE(o.reply.ok()) << o.reply.body;
  EXPECT_EQ(reply_value(o).find("attempt")->text, "2");
  const auto first_downloads = stages(o).find("2:connecting");
  EXPECT_NE(first_downloads, std::string::npos);
  auto l = lone.get();
  EXPECT_TRUE(l.reply.ok()) << l.reply.body;
  auto s = second.get();
  EXPECT_TRUE(s.reply.ok()) << s.reply.body;
  EXPECT_EQ(reply_value(s).find("attempt")->text, "2");
}

TEST(Download, DeadlineInFirstAttemptTimesOutSecondAtOnce) {
  Harness h;
  const auto start = Clock::now();
  auto o = h.call("download_saved_image", transfer_args(download_request(both_urls("hang.ok"), 4096, 1500)));
  EXPECT_EQ(o.reply.body, R"({"kind":"timeout","statusCode":null})");
  EXPECT_EQ(stages(o), "1:connecting 2:connecting");
  EXPECT_GE(o.answered - start, 1500ms);
  EXPECT_LT(o.answered - start, 1900ms);
  EXPECT_LT(o.answered - o.events.back().at, 150ms);
}

TEST(Download, ResponseWaitAndChunkGapOfEightSeconds) {
  Harness h;
  auto hang = h.start("download_saved_image", transfer_args(download_request({storage_url(0, "hang")}, 4096)));
  auto stall =
      h.start("download_saved_image", transfer_args(download_request(both_urls("stall_100000.ok_100000"), 100000, 30000,
                                                                     "22222222-2222-4333-8444-555555555555")));
  const auto start = Clock::now();
  auto o = hang.get();
  EXPECT_EQ(o.reply.body, R"({"kind":"timeout","statusCode":null})");
  EXPECT_GE(o.answered - start, 7900ms);
  EXPECT_LT(o.answered - start, 8600ms);
  auto s = stall.get();
  ASSERT_TRUE(s.reply.ok()) << s.reply.body;
  EXPECT_EQ(reply_value(s).find("attempt")->text, "2");
}

TEST(Download, CancelDuringStalledBody) {
  Harness h;
  const std::size_t before = requests_to(1);
  auto running = h.start("download_saved_image", transfer_args(download_request(both_urls("stall_200000.ok"), 200000)));
  std::this_thread::sleep_for(700ms);  // half the body is in, the rest stalls
  const auto cancelled_at = Clock::now();
  auto c = h.call("cancel_saved_image_download", fmt::format(R"({{"transferId":"{}"}})", kTransfer));
  EXPECT_EQ(c.reply.body, "null");
  auto o = running.get();
  EXPECT_EQ(o.reply.body, R"({"kind":"cancelled","statusCode":null})");
  EXPECT_LT(o.answered - cancelled_at, 250ms);
  EXPECT_EQ(stages(o).find("2:"), std::string::npos);
  EXPECT_EQ(requests_to(1), before);
  EXPECT_TRUE(h.state.downloads.with([](auto& m) { return m.empty(); }));
}

TEST(Download, DuplicateIdsAndTheMapLimits) {
  Harness h;
  auto running =
      h.start("download_saved_image", transfer_args(download_request({storage_url(0, "stall_200000")}, 200000)));
  std::this_thread::sleep_for(300ms);
  auto again = h.call("download_saved_image", transfer_args(download_request({storage_url(0, "ok")}, 4096)));
  EXPECT_EQ(again.reply.body, R"({"kind":"validation","statusCode":null})");
  EXPECT_TRUE(again.events.empty());
  // Cancelling an id that was never registered changes nothing.
  EXPECT_EQ(h.call("cancel_saved_image_download", R"({"transferId":"nobody"})").reply.body, "null");
  // Seven more entries make eight: a download is refused, a direct read is not.
  h.state.downloads.with([](auto& m) {
    for (int i = 0; i < 7; ++i) m.emplace(fmt::format("other-{}", i), command::make_cancel_flag());
  });
  const std::string fresh = "44444444-2222-4333-8444-555555555555";
  auto refused =
      h.call("download_saved_image", transfer_args(download_request({storage_url(0, "ok")}, 4096, 30000, fresh)));
  EXPECT_EQ(refused.reply.body, R"({"kind":"validation","statusCode":null})");
  auto direct = h.call("read_direct_result", transfer_args(direct_request("kind=json", 30000, false, fresh)));
  EXPECT_TRUE(direct.reply.ok()) << direct.reply.body;
  h.state.downloads.with([](auto& m) {
    for (int i = 7; i < 15; ++i) m.emplace(fmt::format("other-{}", i), command::make_cancel_flag());
  });
  auto direct_refused = h.call("read_direct_result", transfer_args(direct_request("kind=json", 30000, false, fresh)));
  EXPECT_EQ(direct_refused.reply.body, R"({"kind":"validation","statusCode":null})");
  h.call("cancel_saved_image_download", fmt::format(R"({{"transferId":"{}"}})", kTransfer));
  EXPECT_EQ(running.get().reply.body, R"({"kind":"cancelled","statusCode":null})");
  // The ended transfer's id is free again.
  EXPECT_EQ(h.state.downloads.with([](auto& m) { return m.size(); }), 15u);
  h.state.downloads.with([](auto& m) { m.clear(); });
  EXPECT_TRUE(h.call("download_saved_image", transfer_args(download_request({storage_url(0, "ok")}, 4096))).reply.ok());
}

}  // namespace

namespace {

// A backslash ends the host for the URL Standard but not for every URL parser: the
// text below names the delivery host to the checks and another host to a parser that
// reads the backslash as part of a user name. The request must go where the checks looked.
TEST(DeliveryTransfers, RequestTheUrlThatWasValidated) {
  const std::string disguise = std::string(delivery_download::kDeliveryHosts[0]) + "\\@attacker.invalid/..";
  std::string storage = storage_url(0, "ok");
  storage.replace(storage.find(delivery_download::kDeliveryHosts[0]), delivery_download::kDeliveryHosts[0].size(),
                  disguise);
  std::string direct = direct_request("kind=json");
  direct.replace(direct.find(delivery_download::kDeliveryHosts[0]), delivery_download::kDeliveryHosts[0].size(),
                 disguise);
  // The request text is JSON: the backslash is written escaped.
  const auto escape = [](std::string s) {
    s.replace(s.find('\\'), 1, "\\\\");
    return s;
  };
  const struct {
    const char* command;
    std::string request;
  } cases[] = {
      {"download_saved_image", download_request({storage}, 4096)},
      {"read_direct_result", escape(direct)},
  };
  for (const auto& c : cases) {
    Harness h;
    const std::size_t before = fixture().seen().size();
    auto o = h.call(c.command, transfer_args(c.request));
    EXPECT_TRUE(o.reply.ok()) << c.command << ": " << o.reply.body;
    ASSERT_EQ(fixture().seen().size(), before + 1) << c.command;
    EXPECT_TRUE(fixture().seen().back().host.starts_with(delivery_download::kDeliveryHosts[0])) << c.command;
  }
}

}  // namespace
