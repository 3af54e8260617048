// generate_image and cancel_generation through the real command table.
#include <future>

#include "app/command_table.h"
#include "platform/fake.h"
#include "support.h"

namespace generation::testing {
namespace {

// Adds the fakes that a command needs besides the gateway. Members are initialised in declaration
// order, so dialogs and desktop must stay above services, whose initialiser uses them.
struct CommandTableTest : GatewayTest {
  platform::FakeDialogs dialogs;
  platform::FakeDesktop desktop;
  platform::Services services{dialogs, desktop, std::filesystem::temp_directory_path()};

  // Turns the callback style of dispatch into a plain return value by blocking on a future. A
  // command has to respond exactly once: without a reply this waits forever, and a second
  // set_value throws. args must be valid JSON because the parse result is dereferenced unchecked.
  command::Reply call(std::string command, std::string_view args) {
    command::Call c;
    c.command = std::move(command);
    c.payload = *core::json::parse(args);
    std::promise<command::Reply> answered;
    auto future = answered.get_future();
    c.respond = [&answered](command::Reply r) { answered.set_value(std::move(r)); };
    EXPECT_TRUE(app::command_table().dispatch(command::Runtime{*state, services, pools}, std::move(c)));
    return future.get();
  }

  // extra is inserted after the prompt inside the request object, so it must be empty or start
  // with a comma.
  std::string request_json(std::string_view extra) {
    return R"({"request":{"baseUrl":")" + gateway.base_url() + R"(","apiKey":"k","model":"gemini-x","prompt":"p")" +
           std::string(extra) + "}}";
  }
};

TEST_F(CommandTableTest, ArgumentErrorsSendNothing) {
  struct Case {
    const char* name;
    std::string args;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"no request", "{}", "command generate_image missing required key request"},
      {"request null", R"({"request":null})",
       "invalid args `request` for command `generate_image`: invalid type: null, expected struct GenerateRequest"},
      {"missing model", R"({"request":{"baseUrl":"u","apiKey":"k","prompt":"p"}})",
       "invalid args `request` for command `generate_image`: missing field `model`"},
      {"seed -1", request_json(R"(,"seed":-1)"),
       "invalid args `request` for command `generate_image`: invalid value: integer `-1`, expected u64"},
      {"seed 1.5", request_json(R"(,"seed":1.5)"),
       "invalid args `request` for command `generate_image`: invalid type: floating point `1.5`, expected u64"},
      {"seed as text", request_json(R"(,"seed":"7")"),
       "invalid args `request` for command `generate_image`: invalid type: string \"7\", expected u64"},
      {"referenceImages null", request_json(R"(,"referenceImages":null)"),
       "invalid args `request` for command `generate_image`: invalid type: null, expected a sequence"},
      {"reference without data", request_json(R"(,"referenceImages":[{"mimeType":"image/png"}])"),
       "invalid args `request` for command `generate_image`: missing field `data`"},
      {"prompt twice", R"({"request":{"baseUrl":"u","apiKey":"k","model":"m","prompt":"a","prompt":"b"}})",
       "invalid args `request` for command `generate_image`: duplicate field `prompt`"},
  };
  for (const auto& c : cases) {
    const command::Reply reply = call("generate_image", c.args);
    EXPECT_EQ(reply.kind, command::Reply::Kind::error) << c.name;
    // Errors travel as a JSON string, so the expected text goes through the same writer, which
    // escapes the quotes in rows such as the one with seed "7".
    EXPECT_EQ(reply.body, core::json::write(core::json::Value::make_string(c.error))) << c.name;
  }
  // Rows built by request_json carry the gateway's real address, so a request sent despite the bad
  // argument would be recorded here.
  EXPECT_TRUE(gateway.requests().empty());
}

TEST_F(CommandTableTest, OptionalKeysAndTheResultShape) {
  const std::string image =
      R"({"candidates":[{"content":{"parts":[{"inlineData":{"mimeType":"image/png","data":"AAAA"}}]},"finishReason":"STOP"}],)"
      R"("usageMetadata":{"n":1},"modelVersion":"v","responseId":"r"})";
  gateway.script(Reply::json(200, image));
  gateway.script(Reply::json(200, image));
  const command::Reply absent = call("generate_image", request_json(R"(,"unknownKey":1)"));
  const command::Reply nulls =
      call("generate_image", request_json(R"(,"seed":null,"aspectRatio":null,"imageSize":null,"quality":null)"));
  for (const command::Reply* reply : {&absent, &nulls}) {
    ASSERT_EQ(reply->kind, command::Reply::Kind::json) << reply->body;
    auto doc = *core::json::parse(reply->body);
    // The members keep their order in the document, so this comparison fixes the order of the keys
    // as well as their names.
    std::vector<std::string> keys;
    for (const auto& [key, value] : doc.members) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"ok", "cancelled", "images", "finishReason", "usage", "modelVersion",
                                              "responseId", "error", "statusCode", "elapsedMs"}));
    EXPECT_EQ(*doc.find("ok"), core::json::Value::make_bool(true));
    EXPECT_TRUE(doc.find("error")->is_null());
    EXPECT_EQ(core::json::write(*doc.find("usage")), R"({"n":1})");
  }
  // Leaving out an optional key and sending it as null must lead to the same upstream request, and
  // the unknown key must leave no trace in it.
  EXPECT_EQ(gateway.requests().at(0).body, gateway.requests().at(1).body);
}

TEST_F(CommandTableTest, CancelGenerationAnswersNull) {
  const command::Reply idle = call("cancel_generation", "{}");
  EXPECT_EQ(idle.kind, command::Reply::Kind::json);
  EXPECT_EQ(idle.body, "null");
  EXPECT_TRUE(slot_empty());

  // The delay keeps the generation in flight long enough to be cancelled.
  gateway.script(Reply::json(200, "{}").delayed(5s));
  std::promise<command::Reply> generated;
  auto future = generated.get_future();
  // call blocks until its reply, so the generation needs its own thread while this one waits for
  // the slot to fill. Cancelling before that would find nothing to cancel, like the idle call
  // above.
  std::thread generation([&] { generated.set_value(call("generate_image", request_json(""))); });
  while (slot_empty()) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(call("cancel_generation", "{}").body, "null");
  const command::Reply reply = future.get();
  // A std::thread that is still joinable when destroyed ends the program, so the join comes before
  // the checks.
  generation.join();
  // A cancelled generation still answers with the usual result document, marked as cancelled and
  // without a status.
  auto doc = *core::json::parse(reply.body);
  EXPECT_EQ(*doc.find("cancelled"), core::json::Value::make_bool(true));
  EXPECT_TRUE(doc.find("statusCode")->is_null());
}

// "QUI" has three characters and lacks the closing "=" that would make it decode to AB. The
// arguments are well formed, so this failure comes from the command itself, yet it reaches the
// caller in the same form as an argument error.
TEST_F(CommandTableTest, CommandErrorsRejectTheCall) {
  const command::Reply reply = call(
      "generate_image",
      R"({"request":{"baseUrl":")" + gateway.base_url() +
          R"(","apiKey":"k","model":"gpt-image-1","prompt":"p","referenceImages":[{"mimeType":"image/png","data":"QUI"}]}})");
  EXPECT_EQ(reply.kind, command::Reply::Kind::error);
  EXPECT_EQ(reply.body, core::json::write(core::json::Value::make_string("base64 解码失败: Invalid padding")));
}

}  // namespace
}  // namespace generation::testing
