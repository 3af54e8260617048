// A gateway that answers the first request of each connection and closes a reused
// connection without a reply: each form sends exactly the POSTs its rules allow,
// never a silent second copy of one.
#include <deque>

#include "gateway/raw_server.h"
#include "support.h"

namespace generation::testing {
namespace {

using fixture::RawAnswer;
using fixture::RawRequest;

struct ResendCase {
  const char* name;
  std::string model;
  std::vector<RawAnswer> first_replies;  // to the first request of each connection
  int generations;                       // run one after the other; the last is checked
  std::size_t posts;                     // sent in all
  std::vector<int> tolerances;           // of the FLUX POSTs, when checked
  bool command_error;                    // else a result with the network text
};

TEST(NoResend, AReusedConnectionClosedWithoutAReply) {
  const std::vector<ResendCase> cases = {
      {"Gemini-style: a 503, then the retry dropped", "gemini-x", {RawAnswer::reply(503, "{}")}, 1, 2, {}, false},
      {"OpenAI-style: a generation, then the next one dropped",
       "gpt-image-1",
       {RawAnswer::reply(200, R"({"data":[{"b64_json":"AAAA"}]})")},
       2,
       2,
       {},
       false},
      {"FLUX: a moderation refusal, then the raised tolerance dropped",
       "flux-dev",
       {RawAnswer::reply(400, R"({"error":{"message":"blocked by moderation"}})")},
       1,
       2,
       {4, 6},
       true},
  };
  for (const auto& c : cases) {
    std::mutex mutex;
    std::deque<RawAnswer> replies(c.first_replies.begin(), c.first_replies.end());
    fixture::RawServer gateway([&](const RawRequest& request) {
      std::lock_guard lock(mutex);
      if (request.index_on_connection > 0 || replies.empty()) return RawAnswer::drop();
      RawAnswer answer = std::move(replies.front());
      replies.pop_front();
      return answer;
    });
    auto state = app::build_app_state();
    core::TaskPools pools{2};
    Env env{[] { return std::chrono::steady_clock::now(); }, [](std::chrono::milliseconds) { return 0ms; }};
    GenerateRequest r;
    r.base_url = gateway.base_url();
    r.api_key = "sk-test";
    r.model = c.model;
    r.prompt = "a red fox";
    GenerationAnswer last;
    for (int i = 0; i < c.generations; ++i) {
      last = test_support::wait_for_answer<GenerationAnswer>(
          [&](Completion done) { generate_image(*state, pools.workers, r, std::move(done), env); });
    }
    const auto sent = gateway.requests();
    EXPECT_EQ(sent.size(), c.posts) << c.name;
    if (!c.tolerances.empty()) {
      std::vector<int> tolerances;
      for (const auto& request : sent) {
        auto doc = core::json::parse(request.body);
        const auto* t = doc ? doc->find("safety_tolerance") : nullptr;
        tolerances.push_back(t ? std::stoi(t->text) : -1);
      }
      EXPECT_EQ(tolerances, c.tolerances) << c.name;
    }
    const std::string network_prefix = "网络错误: ";
    if (c.command_error) {
      ASSERT_FALSE(last) << c.name;
      EXPECT_TRUE(last.error().starts_with(network_prefix)) << c.name << ": " << last.error();
    } else {
      ASSERT_TRUE(last) << c.name << ": " << last.error();
      EXPECT_FALSE(last->ok) << c.name;
      ASSERT_TRUE(last->error) << c.name;
      EXPECT_TRUE(last->error->starts_with(network_prefix)) << c.name << ": " << *last->error;
      EXPECT_EQ(last->status_code, std::nullopt) << c.name;
    }
  }
}

}  // namespace
}  // namespace generation::testing
