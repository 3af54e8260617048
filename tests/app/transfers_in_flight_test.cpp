// Many transfers in flight in one runtime, through the real command table, against
// servers that hold every request far longer than the test: the other commands,
// cancels and the transfer limits are answered while all of them wait.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

#include <fmt/format.h>

#include "app/app_state_builder.h"
#include "app/command_table.h"
#include "command/dispatch.h"
#include "core/json.h"
#include "delivery/delivery_server.h"
#include "delivery_download/validation.h"
#include "gateway/raw_server.h"
#include "platform/fake.h"
#include "support/command_harness.h"

namespace {

using namespace std::chrono_literals;

// Long enough for a loaded machine; only a hang passes it.
constexpr auto kHang = 20s;

// A complete runtime with the real application state but scripted dialogs and desktop. It has four
// workers, far fewer than the transfers started below, so transfers that each held a worker while
// waiting would block everything else.
struct Runtime {
  test_support::TempDir config;
  platform::FakeDialogs dialogs;
  platform::FakeDesktop desktop;
  platform::Services services{dialogs, desktop, config.path()};
  core::TaskPools pools{4};
  std::unique_ptr<command::AppState> state = app::build_app_state();

  // Returns at once with a future. The promise is shared with the callback, because the answer can
  // come long after this function has returned.
  std::future<command::Reply> call(std::string command, std::string args) {
    auto answered = std::make_shared<std::promise<command::Reply>>();
    auto reply = answered->get_future();
    command::Call c;
    c.command = std::move(command);
    c.payload = *core::json::parse(args);
    // Progress messages are discarded, but a sink has to exist for commands whose arguments name a
    // channel.
    c.channels = std::make_shared<const command::ChannelSink>([](std::uint32_t, std::string) {});
    c.respond = [answered](command::Reply r) { answered->set_value(std::move(r)); };
    // True only tells that the command was accepted; its result arrives through respond.
    EXPECT_TRUE(app::command_table().dispatch(command::Runtime{*state, services, pools}, std::move(c)));
    return reply;
  }
};

// With the default of 0 ms this is a pure poll: it tells whether the reply is already there.
bool answered(std::future<command::Reply>& reply, std::chrono::milliseconds within = 0ms) {
  return reply.wait_for(within) == std::future_status::ready;
}

// Polls every 5 ms until the count is at least the wanted one. It gives up after kHang, so a
// request that never arrives fails the test instead of blocking it.
template <class Count>
bool reaches(Count count, std::size_t wanted) {
  const auto until = std::chrono::steady_clock::now() + kHang;
  while (count() < wanted) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

TEST(TransfersInFlight, SixtyFourStalledGenerations) {
  fixture::RawServer gateway([](const fixture::RawRequest&) { return fixture::RawAnswer::stall(); });
  Runtime runtime;
  const std::string args = fmt::format(
      R"({{"request":{{"baseUrl":"{}","apiKey":"k","model":"gemini-3-pro-image","prompt":"p"}}}})", gateway.base_url());
  std::vector<std::future<command::Reply>> generations;
  for (int i = 0; i < 63; ++i) generations.push_back(runtime.call("generate_image", args));
  // Waiting here fixes the order. If the last call were started at once, it could overtake an
  // earlier one, and the cancel below would end a different generation.
  ASSERT_TRUE(reaches([&] { return gateway.requests().size(); }, 63));
  // The 64th starts last, so the cancel slot holds its flag.
  generations.push_back(runtime.call("generate_image", args));
  ASSERT_TRUE(reaches([&] { return gateway.requests().size(); }, 64));

  // Sixty-four requests are waiting at this point, so these two answers show that waiting
  // transfers leave workers free.
  auto cancel = runtime.call("cancel_generation", "{}");
  auto recent = runtime.call("history_recent", R"({"limit":5})");
  ASSERT_TRUE(answered(cancel, kHang));
  EXPECT_EQ(cancel.get().body, "null");
  ASSERT_TRUE(answered(recent, kHang));
  // The history is empty because the configuration folder is a fresh temporary one.
  EXPECT_EQ(recent.get().body, "[]");

  ASSERT_TRUE(answered(generations.back(), kHang));
  auto newest = *core::json::parse(generations.back().get().body);
  // A cancelled generation answers with a document that has cancelled set.
  EXPECT_EQ(*newest.find("cancelled"), core::json::Value::make_bool(true));
  // Runs over the first 63 only, the last one being cancelled. The zero wait checks that the
  // cancel reached no other generation.
  for (std::size_t i = 0; i + 1 < generations.size(); ++i) EXPECT_FALSE(answered(generations[i])) << i;

  // The gateway goes away: every other generation answers, with the network text.
  gateway.stop();
  for (std::size_t i = 0; i + 1 < generations.size(); ++i) {
    ASSERT_TRUE(answered(generations[i], kHang)) << i;
    auto doc = *core::json::parse(generations[i].get().body);
    // Only the prefix is compared, since the rest is the detail of the particular network failure.
    EXPECT_TRUE(doc.find("error")->text.starts_with("网络错误: ")) << doc.find("error")->text;
  }
}

TEST(TransfersInFlight, SixteenStalledDirectReadsOnFourWorkers) {
  const std::array<std::string, 2> hosts{std::string(delivery_download::kDeliveryHosts[0]),
                                         std::string(delivery_download::kDeliveryHosts[1])};
  delivery_fixture::Server service(hosts);
  // Both variables are set before the runtime is built, so it makes no difference whether they are
  // read at construction or at the first transfer. They lead the delivery hosts to the local
  // server and its certificate authority.
  setenv("QUILLARO_DELIVERY_CONNECT_TO", service.connect_to().c_str(), 1);
  setenv("QUILLARO_DELIVERY_CA_FILE", service.ca_file().c_str(), 1);
  Runtime runtime;
  // The number is padded to twelve digits to keep the UUID form: 5 gives
  // 00000000-0000-4000-8000-000000000005.
  auto transfer_id = [](int i) { return fmt::format("00000000-0000-4000-8000-{:012}", i); };
  auto read = [&](int i) {
    // timeoutMs is 120 s against the 20 s of kHang, so a transfer's own timeout cannot answer
    // within one of the waits below. The token tells the test server to hold the request.
    return runtime.call(
        "read_direct_result",
        fmt::format(R"({{"request":{{"transferId":"{}","requestId":"0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d",)"
                    R"("url":"https://{}/functions/v1/generate","token":"hang=600000","anonKey":"anon",)"
                    R"("timeoutMs":120000}},"onProgress":"__CHANNEL__:1"}})",
                    transfer_id(i), hosts[0]));
  };
  std::vector<std::future<command::Reply>> reads;
  for (int i = 0; i < 16; ++i) reads.push_back(read(i));
  ASSERT_TRUE(reaches([&] { return service.seen().size(); }, 16));

  // Sixteen reads are the limit: the seventeenth is refused at once as a validation error and not
  // queued until a place is free.
  auto refused = read(16);
  ASSERT_TRUE(answered(refused, kHang));
  EXPECT_EQ(refused.get().body, R"({"kind":"validation","statusCode":null})");

  // Cancelling goes by transfer id, so only read 5 may end, unlike cancel_generation, which takes
  // no id.
  auto cancel = runtime.call("cancel_saved_image_download", fmt::format(R"({{"transferId":"{}"}})", transfer_id(5)));
  ASSERT_TRUE(answered(cancel, kHang));
  EXPECT_EQ(cancel.get().body, "null");
  ASSERT_TRUE(answered(reads[5], kHang));
  EXPECT_EQ(reads[5].get().body, R"({"kind":"cancelled","statusCode":null})");
  for (int i = 0; i < 16; ++i) {
    if (i != 5) {
      EXPECT_FALSE(answered(reads[static_cast<std::size_t>(i)])) << i;
    }
  }

  // Ends the remaining reads so that none is still waiting when the runtime and the server are
  // destroyed. Dropping the returned futures does not block, because they come from a promise.
  for (int i = 0; i < 16; ++i) {
    if (i != 5) runtime.call("cancel_saved_image_download", fmt::format(R"({{"transferId":"{}"}})", transfer_id(i)));
  }
  for (int i = 0; i < 16; ++i) {
    if (i == 5) continue;
    ASSERT_TRUE(answered(reads[static_cast<std::size_t>(i)], kHang)) << i;
    EXPECT_EQ(reads[static_cast<std::size_t>(i)].get().body, R"({"kind":"cancelled","statusCode":null})");
  }
}

}  // namespace
