/*
 * Tests image generation from the request that goes out to the result that comes back, mostly for
 * Gemini. Some tests call single steps directly: the provider choice, the judging of a status and
 * body, and the reply parsers. The others queue replies with gateway.script, call run, and compare
 * its result with the requests the gateway recorded and the pauses noted in waits. Replies are
 * used up in the order they were queued, so they have to be scripted before the run that needs
 * them. Where a run is cancelled midway, a second thread calls cancel_generation on the shared
 * state.
 */
#include <thread>

#include "generation/forms.h"
#include "generation/provider_errors.h"
#include "generation/reply_fuzz.h"
#include "support.h"

namespace generation::testing {
namespace {

const std::string kOneImage =
    R"({"candidates":[{"content":{"parts":[{"inlineData":{"mimeType":"image/png","data":"AAAA"}}]},)"
    R"("finishReason":"STOP"}],"usageMetadata":{"totalTokenCount":7},"modelVersion":"g-1","responseId":"r-1"})";

TEST(ProviderChoice, ByTheTrimmedModelText) {
  struct Case {
    const char* model;
    Provider provider;
  };
  // The ideographic space U+3000 is trimmed like a tab, and matching is case-sensitive. The hyphen
  // counts for Flux: "flux-dev" is taken, while "flux" and "FLUX.1-dev" fall through to Gemini, as
  // does everything else that matches no other provider.
  for (const auto& c : std::vector<Case>{{"gpt-image-1", Provider::openai},
                                         {"  gpt-image-1\t\u3000", Provider::openai},
                                         {"chatgpt-image-latest", Provider::openai},
                                         {"GPT-IMAGE-1", Provider::gemini},
                                         {"flux-dev", Provider::flux},
                                         {" flux-kontext-pro ", Provider::flux},
                                         {"flux", Provider::gemini},
                                         {"Flux-dev", Provider::gemini},
                                         {"FLUX.1-dev", Provider::gemini},
                                         {"gemini-2.5-flash-image", Provider::gemini},
                                         {"", Provider::gemini}}) {
    EXPECT_EQ(choose_provider(c.model), c.provider) << "model '" << c.model << "'";
  }
}

using GeminiRequest = GatewayTest;

// Sends every text field with blanks around it. The model and the base URL lose theirs, and the
// URL its trailing slashes too; the prompt and the front of the key keep theirs. The reference
// images follow the prompt as further parts, in the order given.
TEST_F(GeminiRequest, UrlHeadersAndContents) {
  GenerateRequest r = request("  gemini-x ", "  keep my blanks ");
  r.base_url = "  " + gateway.base_url() + "/// ";
  r.api_key = " sk-untrimmed ";
  r.reference_images = {{"image/png", "AAAA"}, {"image/webp", "BBBB"}};
  gateway.script(Reply::json(200, kOneImage));
  ASSERT_TRUE(run(r));
  const auto sent = gateway.requests().at(0);
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.path, "/v1beta/models/gemini-x:generateContent");
  EXPECT_EQ(sent.header("authorization"), "Bearer  sk-untrimmed");  // the server drops trailing blanks
  EXPECT_EQ(sent.header("content-type"), "application/json");
  EXPECT_EQ(sent_json(), canonical(R"({"contents":[{"role":"user","parts":[{"text":"  keep my blanks "},
      {"inlineData":{"mimeType":"image/png","data":"AAAA"}},{"inlineData":{"mimeType":"image/webp","data":"BBBB"}}]}],
      "generationConfig":{"responseModalities":["IMAGE"]}})"));
}

// The ratio is trimmed and left out when it is blank, "Auto" or "auto". The size goes out as
// written, so " 2K " keeps its blanks, but a size of blanks alone is left out. Without a ratio or
// a size there is no imageConfig at all.
TEST_F(GeminiRequest, GenerationConfigRules) {
  struct Case {
    const char* name;
    const char* model;
    std::optional<std::string> aspect;
    std::optional<std::string> size;
    std::optional<std::uint64_t> seed;
    const char* config;
  };
  // Two models override the requested size: gemini-2.5-flash-image drops 2K and keeps the ratio,
  // and gemini-3.1-flash-lite-image sends 1K for 4K or for no size. The largest seed is 2^64-1,
  // which a detour through a double would round to 2^64. Seed 0 is sent, since only an unset
  // optional means no seed.
  const Case cases[] = {
      {"nothing to send", "gemini-x", std::nullopt, std::nullopt, std::nullopt, R"({"responseModalities":["IMAGE"]})"},
      {"Auto is not sent", "gemini-x", "Auto", std::nullopt, std::nullopt, R"({"responseModalities":["IMAGE"]})"},
      {"auto with blanks", "gemini-x", " auto ", std::nullopt, std::nullopt, R"({"responseModalities":["IMAGE"]})"},
      {"blank ratio", "gemini-x", "  ", "  ", std::nullopt, R"({"responseModalities":["IMAGE"]})"},
      {"ratio trimmed", "gemini-x", " 16:9 ", std::nullopt, std::nullopt,
       R"({"responseModalities":["IMAGE"],"imageConfig":{"aspectRatio":"16:9"}})"},
      {"size unchanged", "gemini-x", std::nullopt, " 2K ", std::nullopt,
       R"({"responseModalities":["IMAGE"],"imageConfig":{"imageSize":" 2K "}})"},
      {"2.5 flash never gets a size", "gemini-2.5-flash-image", "1:1", "2K", std::nullopt,
       R"({"responseModalities":["IMAGE"],"imageConfig":{"aspectRatio":"1:1"}})"},
      {"flash lite always 1K", "gemini-3.1-flash-lite-image", std::nullopt, "4K", std::nullopt,
       R"({"responseModalities":["IMAGE"],"imageConfig":{"imageSize":"1K"}})"},
      {"flash lite 1K without a size", "gemini-3.1-flash-lite-image", std::nullopt, std::nullopt, std::nullopt,
       R"({"responseModalities":["IMAGE"],"imageConfig":{"imageSize":"1K"}})"},
      {"largest seed", "gemini-x", std::nullopt, std::nullopt, 18446744073709551615ull,
       R"({"responseModalities":["IMAGE"],"seed":18446744073709551615})"},
      {"seed zero", "gemini-x", std::nullopt, std::nullopt, 0, R"({"responseModalities":["IMAGE"],"seed":0})"},
  };
  // The index picks the case and also its request in the gateway's log. That works because a run
  // answered with 200 sends exactly one request; a retry would shift every later row.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    GenerateRequest r = request(c.model);
    r.aspect_ratio = c.aspect;
    r.image_size = c.size;
    r.seed = c.seed;
    gateway.script(Reply::json(200, kOneImage));
    ASSERT_TRUE(run(r)) << c.name;
    auto doc = *gateway.requests().at(i).json;
    EXPECT_EQ(core::json::write(core::json::canonical(*doc.find("generationConfig"))), canonical(c.config)) << c.name;
  }
}

// None of these replies yields an image, and each result must still carry the HTTP status and an
// error text. For a 200, a blank body, broken JSON and JSON without an image lead to three
// different messages.
TEST(GeminiJudging, RepliesAndTheirResults) {
  const std::string long_body(400, 'x');
  std::string cjk_300;
  // Each of these characters takes three bytes in UTF-8. The 301 characters of long_cjk are 903
  // bytes and must come back as 300 characters; a cut at 300 bytes would leave only 100.
  for (int i = 0; i < 300; ++i) cjk_300 += "图";
  const std::string long_cjk = cjk_300 + "图";
  struct Case {
    const char* name;
    long status;
    std::string body;
    std::string error;
  };
  // Server errors end at 599, so 600 gets the general text for failed requests. The broken JSON is
  // 15 characters long, hence column 15 in its message. In the row with wrong types the top-level
  // finishReason is ignored, and a candidates value that is not an array counts as no candidates.
  const std::vector<Case> cases = {
      {"401", 401, "{}", std::string(texts::kStatus401)},
      {"402", 402, "", std::string(texts::kStatus402)},
      {"403", 403, "x", std::string(texts::kStatus403)},
      {"429", 429, "slow down", std::string(texts::kStatus429)},
      {"500 with excerpt", 500, "boom", "上游错误（500）：boom"},
      {"599 cut to 300", 599, long_body, "上游错误（599）：" + long_body.substr(0, 300)},
      {"300 characters, not bytes", 503, long_cjk, "上游错误（503）：" + cjk_300},
      {"404", 404, "nope", "请求失败（404）：nope"},
      {"400 about moderation is not classified", 400, "moderation blocked", "请求失败（400）：moderation blocked"},
      {"600 is not a server error", 600, "?", "请求失败（600）：?"},
      {"empty 200", 200, "", std::string(texts::kEmptyReply)},
      {"blank 200", 200, " \r\n\t\u3000", std::string(texts::kEmptyReply)},
      {"truncated JSON", 200, R"({"candidates":[)",
       "响应不是合法 JSON（EOF while parsing a value at line 1 column "
       "15），可能响应被截断。请点「重试一次」再试；原始内容前 "
       "300 字: {\"candidates\":["},
      {"text parts only", 200, R"({"candidates":[{"content":{"parts":[{"text":"no"}]},"finishReason":"SAFETY"}]})",
       "模型未返回图片（finishReason=SAFETY）。大概率被内容安全策略拦截；注意：拦截响应通常仍会计费。建议调整提示词。"},
      {"no finish reason", 200, R"({"candidates":[]})",
       "模型未返回图片（finishReason=无）。大概率被内容安全策略拦截；注意：拦截响应通常仍会计费。建议调整提示词。"},
      {"wrong types count as absent", 200,
       R"({"candidates":{"content":1},"modelVersion":5,"responseId":[],"finishReason":"x"})",
       "模型未返回图片（finishReason=无）。大概率被内容安全策略拦截；注意：拦截响应通常仍会计费。建议调整提示词。"},
      {"a JSON array", 200, "[1,2]",
       "模型未返回图片（finishReason=无）。大概率被内容安全策略拦截；注意：拦截响应通常仍会计费。建议调整提示词。"},
  };
  for (const auto& c : cases) {
    const GenerateResult r = judge_gemini(c.status, c.body);
    EXPECT_FALSE(r.ok) << c.name;
    EXPECT_FALSE(r.cancelled) << c.name;
    EXPECT_EQ(r.error, c.error) << c.name;
    EXPECT_EQ(r.status_code, c.status) << c.name;
    EXPECT_TRUE(r.images.empty()) << c.name;
  }
}

// Within a candidate the last inlineData that has data wins: "second" replaces "first", and the
// gif part without data is passed over. The text-only candidate adds nothing, so three candidates
// give two images. The finish reason is the first one found, here that of the second candidate.
TEST(GeminiJudging, CollectsOneImagePerCandidateAndTheReplyFields) {
  const GenerateResult r = judge_gemini(200, R"({"candidates":[
      {"content":{"parts":[{"inlineData":{"mimeType":"image/png","data":"first"}},{"text":"t"},
                           {"inlineData":{"mimeType":"image/jpeg","data":"second"}},
                           {"inlineData":{"mimeType":"image/gif"}}]}},
      {"content":{"parts":[{"text":"none"}]},"finishReason":"IMAGE_OTHER"},
      {"content":{"parts":[{"inlineData":{"mimeType":"image/webp","data":"not base64 at all"}}]},"finishReason":"STOP"}],
    "usageMetadata":[1,"two"],"modelVersion":"g-2","responseId":"r-9"})");
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.images, (std::vector<GeneratedImage>{{"image/jpeg", "second"}, {"image/webp", "not base64 at all"}}));
  EXPECT_EQ(r.finish_reason, "IMAGE_OTHER");
  EXPECT_EQ(core::json::write(*r.usage), R"([1,"two"])");
  EXPECT_EQ(r.model_version, "g-2");
  EXPECT_EQ(r.response_id, "r-9");
  EXPECT_EQ(r.error, std::nullopt);
  EXPECT_EQ(r.status_code, 200);

  // A missing image makes the result a failure, but the finish reason and usage are still filled
  // in from the reply.
  const GenerateResult no_image =
      judge_gemini(200, R"({"candidates":[{"finishReason":"SAFETY"}],"usageMetadata":{"a":1}})");
  EXPECT_FALSE(no_image.ok);
  EXPECT_EQ(no_image.finish_reason, "SAFETY");
  EXPECT_EQ(core::json::write(*no_image.usage), R"({"a":1})");
  EXPECT_EQ(judge_gemini(200, R"({"candidates":[]})").usage, std::nullopt);
}

using GeminiRetries = GatewayTest;

// A run makes at most three attempts, with pauses of 2 s and 5 s between them. The last reply
// decides the result: 500, 429, 502 ends with the text and status of the 502, and a 401 after a
// 429 stops the run with one attempt unused.
TEST_F(GeminiRetries, RateLimitsAndServerErrorsAreRetriedTwice) {
  struct Case {
    const char* name;
    std::vector<int> statuses;
    std::size_t attempts;
    std::vector<std::chrono::milliseconds> waits;
    std::optional<std::string> error;
    int status_code;
  };
  // Each row scripts exactly as many replies as it expects attempts, because a leftover would be
  // taken by the next row's run.
  const std::vector<Case> cases = {
      {"429 three times", {429, 429, 429}, 3, {2s, 5s}, std::string(texts::kStatus429), 429},
      {"503 then an image", {503, 200}, 2, {2s}, std::nullopt, 200},
      {"500, 429, 502", {500, 429, 502}, 3, {2s, 5s}, "上游错误（502）：{}", 502},
      {"400 is not retried", {400}, 1, {}, "请求失败（400）：{}", 400},
      {"401 is not retried", {401}, 1, {}, std::string(texts::kStatus401), 401},
      {"429 then 401", {429, 401}, 2, {2s}, std::string(texts::kStatus401), 401},
  };
  // The gateway's log grows over the whole test, so attempts are counted as a difference: three
  // requests in the first row and two in the second give 5 - 3 = 2.
  std::size_t sent_before = 0;
  for (const auto& c : cases) {
    waits.clear();
    for (int status : c.statuses) gateway.script(Reply::json(status, status == 200 ? kOneImage : "{}"));
    auto r = run(request("gemini-x"));
    ASSERT_TRUE(r) << c.name;
    EXPECT_EQ(gateway.requests().size() - sent_before, c.attempts) << c.name;
    sent_before = gateway.requests().size();
    EXPECT_EQ(waits, c.waits) << c.name;
    EXPECT_EQ(r->ok, !c.error) << c.name;
    EXPECT_EQ(r->error, c.error) << c.name;
    EXPECT_EQ(r->status_code, c.status_code) << c.name;
    EXPECT_TRUE(slot_empty()) << c.name;
  }
}

// With no reply there is no status either, and the run ends at its first attempt, unlike after a
// 429 or 503.
TEST_F(GeminiRetries, NoReplyIsNotRetried) {
  GenerateRequest refused = request("gemini-x");
  refused.base_url = "http://127.0.0.1:1";
  auto network = run(refused);
  ASSERT_TRUE(network);
  ASSERT_TRUE(network->error);
  EXPECT_TRUE(network->error->starts_with("网络错误: ")) << *network->error;
  EXPECT_GT(network->error->size(), std::string_view("网络错误: ").size());
  EXPECT_EQ(network->status_code, std::nullopt);

  // Swaps the shared client for one that gives up after 300 ms, well before the 3 s reply. Runs
  // below this line use the new client.
  state->http =
      std::make_shared<core::http::Client>(core::http::Client::make(core::http::Settings{.total_timeout = 300ms}));
  gateway.script(Reply::json(200, kOneImage).delayed(3s));
  auto timeout = run(request("gemini-x"));
  ASSERT_TRUE(timeout);
  EXPECT_EQ(timeout->error, std::string(texts::kGeminiTimeout));
  EXPECT_EQ(timeout->status_code, std::nullopt);
  // The refused request never reached the gateway, so this one entry is the request that timed
  // out; a second would mean a retry.
  EXPECT_EQ(gateway.requests().size(), 1u);
  EXPECT_TRUE(waits.empty());
  EXPECT_TRUE(slot_empty());
}

TEST_F(GeminiRetries, UnreadableOrHostileBodies) {
  gateway.script(Reply::json(200, kOneImage).truncated(20));
  auto truncated = run(request("gemini-x"));
  ASSERT_TRUE(truncated);
  EXPECT_EQ(truncated->error, std::string(texts::kEmptyReply));
  EXPECT_EQ(truncated->status_code, 200);

  // A recursive parser goes one level deeper for each of these brackets, so it has to stop with an
  // error before the stack runs out.
  gateway.script(Reply::json(200, std::string(100'000, '[')));
  auto deep = run(request("gemini-x"));
  ASSERT_TRUE(deep);
  EXPECT_TRUE(deep->error->starts_with("响应不是合法 JSON（")) << *deep->error;

  gateway.script(Reply::with(400, std::string(20'000'000, 'z'), "text/html; charset=klingon"));
  // The last byte begins a two-byte character that is never completed, and it turns into U+FFFD.
  gateway.script(Reply::with(400, "\xD6\xD0\xCE\xC4 \xD6", "text/html; charset=gb2312"));
  // The byte-order mark FF FE wins over the declared gbk, so the rest is read as little-endian
  // UTF-16, "ab". The length 6 is given because the text holds zero bytes, and the literal is
  // split so that the letter a is not taken into the hex escape before it.
  gateway.script(Reply::with(400,
                             std::string("\xFF\xFE"
                                         "a\0b\0",
                                         6),
                             "text/html; charset=gbk"));
  const std::vector<std::string> errors = {"请求失败（400）：" + std::string(300, 'z'), "请求失败（400）：中文 \uFFFD",
                                           "请求失败（400）：ab"};
  for (const auto& expected : errors) {
    auto r = run(request("gemini-3-pro-image"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->error, expected);
  }
}

// A 200 reply is read from its body as it came when that is UTF-8; any other charset, a
// byte-order mark, or bytes that are not UTF-8 take the decoding first, as before.
TEST_F(GeminiRetries, A200ReplyReadsTheSameWhateverItsBytes) {
  const std::string image = std::string(100'000, 'Q');
  // Inserts model_version as raw bytes without escaping, so a row can put any encoding into an
  // otherwise ASCII reply.
  auto reply = [&](std::string model_version) {
    return R"({"candidates":[{"content":{"parts":[{"inlineData":{"mimeType":"image/png","data":")" + image +
           R"("}}]},"finishReason":"STOP"}],"modelVersion":")" + model_version + R"("})";
  };
  struct Case {
    const char* name;
    std::string body;
    std::string content_type;
    std::string model_version;
  };
  const Case cases[] = {
      {"UTF-8 as it came", reply("模型-1"), "application/json", "模型-1"},
      {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF" + reply("模型-1"), "application/json", "模型-1"},
      {"a byte that is not UTF-8", reply("v\xFF"), "application/json", "v\uFFFD"},
      {"another charset", reply("\xD6\xD0\xCE\xC4"), "application/json; charset=gbk", "中文"},
  };
  for (const Case& c : cases) {
    gateway.script(Reply::with(200, c.body, c.content_type));
    auto r = run(request("gemini-x"));
    ASSERT_TRUE(r) << c.name;
    EXPECT_TRUE(r->ok) << c.name << ": " << r->error.value_or("");
    ASSERT_EQ(r->images.size(), 1u) << c.name;
    EXPECT_EQ(r->images[0].base64, image) << c.name;
    EXPECT_EQ(r->model_version, c.model_version) << c.name;
    EXPECT_EQ(r->status_code, 200) << c.name;
  }
  // One brace follows a complete document. The whole body has to be valid JSON, so the run fails
  // although an image comes before the extra brace.
  gateway.script(Reply::json(200, reply("v") + "}"));
  auto bad = run(request("gemini-x"));
  ASSERT_TRUE(bad);
  EXPECT_TRUE(bad->error->starts_with("响应不是合法 JSON（trailing characters at line 1 column ")) << *bad->error;
}

using GeminiCancel = GatewayTest;

// The reply is held back for 5 s, so a return within 3 s shows that the cancel ended the request.
TEST_F(GeminiCancel, DuringAnAttemptEndsAtOnce) {
  gateway.script(Reply::json(200, kOneImage).delayed(5s));
  // Waits until the run has taken the slot, since a cancel before that changes nothing, and then
  // 100 ms more so that the request is under way.
  std::jthread user([this] {
    while (slot_empty()) std::this_thread::sleep_for(5ms);
    std::this_thread::sleep_for(100ms);
    cancel_generation(*state);
  });
  const auto start = std::chrono::steady_clock::now();
  auto r = run(request("gemini-x"));
  ASSERT_TRUE(r);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  EXPECT_TRUE(r->cancelled);
  EXPECT_FALSE(r->ok);
  EXPECT_EQ(r->error, std::string(texts::kCancelled));
  EXPECT_EQ(r->status_code, std::nullopt);
  EXPECT_EQ(r->finish_reason, std::nullopt);
  EXPECT_EQ(r->usage, std::nullopt);
  EXPECT_TRUE(r->images.empty());
  EXPECT_TRUE(slot_empty());
}

// The cancel comes about 300 ms after the first request arrived, inside the 2 s pause. Returning
// in under 1900 ms shows that the pause was cut short. The scripted 200 is never fetched, and the
// 429 is not passed on as the status.
TEST_F(GeminiCancel, DuringTheWaitBeforeARetry) {
  gateway.script(Reply::json(429, "{}"));
  gateway.script(Reply::json(200, kOneImage));
  std::jthread user([this] {
    while (gateway.requests().empty()) std::this_thread::sleep_for(5ms);
    std::this_thread::sleep_for(300ms);
    cancel_generation(*state);
  });
  const auto start = std::chrono::steady_clock::now();
  auto r = run(request("gemini-x"), Env::real());  // the real 2 s wait
  ASSERT_TRUE(r);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1900ms);
  EXPECT_TRUE(r->cancelled);
  EXPECT_EQ(r->status_code, std::nullopt);
  EXPECT_GE(r->elapsed_ms, 300u);
  EXPECT_EQ(gateway.requests().size(), 1u);
  EXPECT_TRUE(slot_empty());
}

TEST_F(GeminiCancel, WithNothingRunningChangesNothing) {
  cancel_generation(*state);
  EXPECT_TRUE(slot_empty());
  gateway.script(Reply::json(200, kOneImage));
  auto r = run(request("gemini-x"));
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->ok);  // an earlier cancel does not reach a later generation
}

// These two providers leave the slot empty while they run, so cancel_generation finds nothing to
// stop. The cancel comes at 200 ms and the reply only after 600 ms, which places it in the middle
// of the run.
TEST_F(GeminiCancel, OpenAiAndFluxRunToTheirEnd) {
  for (const char* model : {"gpt-image-1", "flux-dev"}) {
    gateway.script(Reply::json(200, std::string(model).starts_with("gpt")
                                        ? R"({"data":[{"b64_json":"AAAA"}]})"
                                        : R"({"data":[{"url":")" + gateway.base_url() + R"(/files/x.png"}]})")
                       .delayed(600ms));
    std::jthread user([this] {
      std::this_thread::sleep_for(200ms);
      cancel_generation(*state);
      EXPECT_TRUE(slot_empty());
    });
    auto r = run(request(model));
    ASSERT_TRUE(r) << model << ": " << r.error();
    EXPECT_TRUE(r->ok) << model;
    EXPECT_FALSE(r->cancelled) << model;
  }
}

TEST_F(GeminiRequest, ASecondGenerationReusesTheConnection) {
  gateway.script(Reply::json(200, kOneImage));
  gateway.script(Reply::json(200, kOneImage));
  ASSERT_TRUE(run(request("gemini-x"))->ok);
  ASSERT_TRUE(run(request("gemini-x"))->ok);
  EXPECT_EQ(gateway.requests().size(), 2u);
  EXPECT_EQ(gateway.connections(), 1u);
}

TEST_F(GeminiRequest, ElapsedIncludesTheWaits) {
  // This clock moves only when a pause is requested. The two 503 replies cost 2 s + 5 s, so the
  // result is exactly 7000 ms however long the requests really take.
  std::chrono::steady_clock::time_point now{};
  env.now = [&now] { return now; };
  env.wait_time = [&now](std::chrono::milliseconds d) {
    now += d;
    return std::chrono::milliseconds(0);
  };
  gateway.script(Reply::json(503, "{}"));
  gateway.script(Reply::json(503, "{}"));
  gateway.script(Reply::json(200, kOneImage));
  auto r = run(request("gemini-x"));
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->ok);
  EXPECT_EQ(r->elapsed_ms, 7000u);
}

}  // namespace
}  // namespace generation::testing

namespace generation::testing {
namespace {

TEST(ReplyParsers, SurviveHostileBytes) {
  // The loop below expects nothing of the results: a row passes when the parsers return from it.
  // The rows include deep nesting, a repeated key, invalid UTF-8, a number too large for a double
  // and half a surrogate pair. The row of raw bytes states its length, since its leading zero byte
  // would otherwise end it.
  const std::vector<std::string> inputs = {
      "",
      std::string(200'000, '['),
      std::string(200'000, '{'),
      R"({"candidates":[{"content":{"parts":[{"inlineData":{"mimeType":"a","data":"b"}}]}}],"candidates":5})",
      R"({"data":[{"b64_json":"x","url":"y"}],"error":{"message":"moderation"}})",
      std::string("\x00\xFF\xFE\xD8\x00", 5),
      "\xEF\xBB\xBF{\"data\":[{\"url\":\"http://\xFF\"}]}",
      R"({"a":1e999999,"b":-0,"c":"\ud800"})",
  };
  for (const auto& bytes : inputs) {
    fuzz_generation_replies(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  }
  // Image data is preferred to an address when an entry has both.
  EXPECT_EQ(openai_image(R"({"data":[{"b64_json":"x","url":"y"}]})")->base64, "x");
  EXPECT_EQ(*flux_image_url(R"({"data":[{"url":"y"}]})"), "y");
}

}  // namespace
}  // namespace generation::testing
