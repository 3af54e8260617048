/*
 * Runs OpenAI-style image generations against a scripted gateway, then checks both the request
 * that went out and the answer that came back. A test queues its reply with gateway.script before
 * calling run, which blocks until the answer arrives, and afterwards reads the recorded requests.
 * Failures come back by two routes that the tests keep apart: an answer holding no value, read
 * through error(), or a result whose ok is false and which carries its own error text.
 */
#include "generation/forms.h"
#include "generation/provider_errors.h"
#include "support.h"

namespace generation::testing {
namespace {

const std::string kB64Reply = R"({"data":[{"b64_json":"iVBORw0KGgo="}]})";

TEST(SizeForAspectRatio, PortraitLandscapeOrSquare) {
  struct Case {
    std::optional<std::string> aspect;
    const char* size;
  };
  // The shape alone does not decide the size: 4:5 gets the portrait size while the narrower 3:4
  // gets the square one. Surrounding spaces are ignored, and auto, blank and absent values fall
  // back to square.
  for (const auto& c : std::vector<Case>{{"9:16", "1024x1536"},
                                         {"2:3", "1024x1536"},
                                         {"4:5", "1024x1536"},
                                         {"16:9", "1536x1024"},
                                         {"3:2", "1536x1024"},
                                         {"21:9", "1536x1024"},
                                         {" 16:9 ", "1536x1024"},
                                         {"1:1", "1024x1024"},
                                         {"3:4", "1024x1024"},
                                         {"4:3", "1024x1024"},
                                         {"auto", "1024x1024"},
                                         {"  ", "1024x1024"},
                                         {std::nullopt, "1024x1024"}}) {
    EXPECT_EQ(size_for_aspect_ratio(c.aspect), c.size) << c.aspect.value_or("(none)");
  }
}

using OpenAiForm = GatewayTest;

TEST_F(OpenAiForm, GenerationBodyAndQualityRule) {
  struct Case {
    const char* name;
    const char* model;
    std::optional<std::string> quality;
    std::optional<std::string> aspect;
    const char* body;
  };
  // The model is trimmed but the prompt keeps its spaces. Quality is left out of the body, not
  // sent empty, when it is blank or the model name ends in -all, even if the request asks for
  // high. Size is present even without an aspect ratio.
  const Case cases[] = {
      {"high is sent trimmed", " gpt-image-1 ", " high ", "9:16",
       R"({"model":"gpt-image-1","prompt":" p ","n":1,"size":"1024x1536","quality":"high"})"},
      {"-all models get no quality", "gpt-image-1-all", "high", std::nullopt,
       R"({"model":"gpt-image-1-all","prompt":" p ","n":1,"size":"1024x1024"})"},
      {"blank quality is never sent", "chatgpt-image-latest", " ", "16:9",
       R"({"model":"chatgpt-image-latest","prompt":" p ","n":1,"size":"1536x1024"})"},
  };
  // The fixture's gateway lives through the whole loop, so i is also the index of the case's
  // request. This holds only while each case sends exactly one POST.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    GenerateRequest r = request(c.model, " p ");
    r.api_key = "  sk-trim-me \t";
    r.quality = c.quality;
    r.aspect_ratio = c.aspect;
    gateway.script(Reply::json(200, kB64Reply));
    auto result = run(r);
    ASSERT_TRUE(result) << c.name << ": " << result.error();
    const auto sent = gateway.requests().at(i);
    EXPECT_EQ(sent.path, "/v1/images/generations") << c.name;
    EXPECT_EQ(sent.header("authorization"), "Bearer sk-trim-me") << c.name;
    EXPECT_EQ(sent.header("content-type"), "application/json") << c.name;
    // Both sides pass through the same canonical writer, so layout does not matter. A missing body
    // and an unparsable expectation yield different placeholder texts, which cannot match each
    // other.
    EXPECT_EQ(sent_json(i), canonical(c.body)) << c.name;
  }
}

TEST_F(OpenAiForm, EditsSendDecodedReferencesAsFileParts) {
  GenerateRequest r = request("gpt-image-1", "make it blue");
  r.quality = "low";
  r.aspect_ratio = "2:3";
  r.reference_images = {{"image/png", "iVBORw=="}, {"image/webp", "UklGRg=="}, {"image/gif", "R0lG"}};
  gateway.script(Reply::json(200, kB64Reply));
  ASSERT_TRUE(run(r));
  const auto sent = gateway.requests().at(0);
  EXPECT_EQ(sent.path, "/v1/images/edits");
  // Only the prefix is compared, which leaves the boundary's value open.
  EXPECT_TRUE(sent.header("content-type").starts_with("multipart/form-data; boundary="));
  struct Expected {
    const char* name;
    const char* file_name;
    const char* type;
    std::string content;
  };
  // Parts are compared by position, so their order counts: text fields first, then the references
  // numbered from 0. PNG keeps its type, while the WebP and GIF references are labelled ref1.jpg
  // and ref2.jpg as image/jpeg, with their decoded bytes unchanged.
  const std::vector<Expected> expected = {{"model", "", "", "gpt-image-1"},
                                          {"prompt", "", "", "make it blue"},
                                          {"size", "", "", "1024x1536"},
                                          {"quality", "", "", "low"},
                                          {"image", "ref0.png", "image/png", "\x89PNG"},
                                          {"image", "ref1.jpg", "image/jpeg", "RIFF"},
                                          {"image", "ref2.jpg", "image/jpeg", "GIF"}};
  // Stops the test on a different count, because the loop below indexes sent.parts by the expected
  // length.
  ASSERT_EQ(sent.parts.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(sent.parts[i].name, expected[i].name) << i;
    EXPECT_EQ(sent.parts[i].file_name, expected[i].file_name) << i;
    EXPECT_EQ(sent.parts[i].content_type, expected[i].type) << i;
    EXPECT_EQ(sent.parts[i].content, expected[i].content) << i;
  }
}

TEST_F(OpenAiForm, UndecodableReferenceFailsBeforeSending) {
  GenerateRequest r = request("gpt-image-1");
  // The data must be bare base64. In the second entry the letters of "data" pass as base64 symbols
  // at offsets 0 to 3, and the colon, character 58, fails at offset 4. The valid first entry shows
  // that one bad reference stops the whole request.
  r.reference_images = {{"image/png", "iVBORw=="}, {"image/png", "data:image/png;base64,iVBORw=="}};
  auto result = run(r);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "base64 解码失败: Invalid symbol 58, offset 4.");
  EXPECT_TRUE(gateway.requests().empty());
}

TEST_F(OpenAiForm, RepliesAndWhereTheirFailureGoes) {
  // Longer than both cuts tested below. An error body is cut to 300 characters before it is
  // classified: "invalid token " takes 14, leaving 286. An unparsable 200 body is quoted up to
  // 200: the "x" and 199 more.
  const std::string long_text(500, 'q');
  struct Case {
    const char* name;
    Reply reply;
    std::optional<std::string> result_error;  // ok false with this text
    std::optional<std::string> command_error;
  };
  // An error status gives a result with ok false, its text taken from error.message or, when that
  // is not a string, from the whole body. A 200 without a usable image makes the command itself
  // fail. In the truncated case nothing follows the final colon, so no part of the incomplete body
  // is quoted.
  const std::vector<Case> cases = {
      {"safety filter message", Reply::json(400, R"({"error":{"message":"Blocked by Safety Filter v2"}})"),
       "内容被上游安全审核拦截：Blocked by Safety Filter "
       "v2\n（这不是余额/额度问题，且审核失败不计费）常见原因：参考图或提示词涉及人物、"
       "品牌或受保护内容。建议：改用 Nano Banana 系列或 GPT Image 系列；或更换参考图、简化提示词后重试。",
       std::nullopt},
      {"401 not JSON, first 300 classified", Reply::with(401, "invalid token " + long_text, "text/plain"),
       "API Key 无效或无权限：invalid token " + long_text.substr(0, 286) + "\n请在「设置-密钥」确认 Key 正确并已保存。",
       std::nullopt},
      {"500 plain text unchanged", Reply::with(500, "upstream timeout", "text/plain"), "upstream timeout",
       std::nullopt},
      {"error.message of the wrong type", Reply::json(400, R"({"error":{"message":7}})"), R"({"error":{"message":7}})",
       std::nullopt},
      {"200 not JSON", Reply::with(200, "<html>oops</html>", "text/html"), std::nullopt,
       "响应不是合法 JSON（expected value at line 1 column 1）：<html>oops</html>"},
      {"200 cut to 200 characters", Reply::with(200, "x" + long_text, "text/plain"), std::nullopt,
       "响应不是合法 JSON（expected value at line 1 column 1）：x" + long_text.substr(0, 199)},
      {"200 with only a url", Reply::json(200, R"({"data":[{"url":"http://x/y.png"}]})"), std::nullopt,
       std::string(texts::kNoB64Json)},
      {"200 with empty data", Reply::json(200, R"({"data":[]})"), std::nullopt, std::string(texts::kNoB64Json)},
      {"200 b64_json a number", Reply::json(200, R"({"data":[{"b64_json":1}]})"), std::nullopt,
       std::string(texts::kNoB64Json)},
      {"200 truncated body", Reply::json(200, kB64Reply).truncated(5), std::nullopt,
       "响应不是合法 JSON（EOF while parsing a value at line 1 column 0）："},
  };
  for (const auto& c : cases) {
    gateway.script(c.reply);
    auto r = run(request("gpt-image-1"));
    if (c.command_error) {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error(), *c.command_error) << c.name;
      continue;
    }
    ASSERT_TRUE(r) << c.name << ": " << r.error();
    EXPECT_FALSE(r->ok) << c.name;
    EXPECT_EQ(r->error, c.result_error) << c.name;
    // The status stays empty although the gateway did answer with 400, 401 or 500.
    EXPECT_EQ(r->status_code, std::nullopt) << c.name;
  }
}

TEST_F(OpenAiForm, SuccessAndNoReply) {
  gateway.script(Reply::json(200, kB64Reply));
  auto ok = run(request(" gpt-image-1 "));
  ASSERT_TRUE(ok);
  // Elapsed time differs from run to run, so it is pinned on a copy to let the whole JSON be
  // compared. The reply names no model, MIME type or finish reason; modelVersion shows the
  // requested model, trimmed.
  GenerateResult fixed = *ok;
  fixed.elapsed_ms = 12;
  EXPECT_EQ(core::write_json(fixed),
            R"({"ok":true,"cancelled":false,"images":[{"mimeType":"image/png","base64":"iVBORw0KGgo="}],)"
            R"("finishReason":"STOP","usage":null,"modelVersion":"gpt-image-1","responseId":null,"error":null,)"
            R"("statusCode":200,"elapsedMs":12})");

  GenerateRequest refused = request("gpt-image-1");
  refused.base_url = "http://127.0.0.1:1";
  auto network = run(refused);
  ASSERT_TRUE(network);
  EXPECT_TRUE(network->error->starts_with("网络错误: ")) << *network->error;

  // Replaces the client in the shared state, so it has to come after the runs that need the usual
  // time limit. The reply is held for 3 s against a limit of 300 ms, and the timeout gets its own
  // text instead of the network prefix.
  state->http =
      std::make_shared<core::http::Client>(core::http::Client::make(core::http::Settings{.total_timeout = 300ms}));
  gateway.script(Reply::json(200, kB64Reply).delayed(3s));
  auto timeout = run(request("gpt-image-1"));
  ASSERT_TRUE(timeout);
  EXPECT_EQ(timeout->error, std::string(texts::kOpenAiTimeout));
  EXPECT_EQ(timeout->status_code, std::nullopt);
}

}  // namespace
}  // namespace generation::testing
