/*
 * Drives image generation for the flux models against a scripted gateway and inspects both the
 * outcome and the requests it recorded. A successful run has two steps: a POST that answers with a
 * picture URL, then a GET that downloads the picture. Failures come in two kinds that the tests
 * keep apart: a result with ok false and an error text, and a command error, where run returns no
 * result. The gateway's record grows over a whole test, so loops remember its size before each run
 * and look only at what was added.
 */
#include "generation/provider_errors.h"
#include "support.h"

namespace generation::testing {
namespace {

using core::json::Value;

struct FluxForm : GatewayTest {
  // The URL points back at the gateway, so the download is recorded next to the POST.
  std::string url_reply(std::string path = "/files/out.png") {
    return R"({"data":[{"url":")" + gateway.base_url() + path + R"("}]})";
  }
  std::vector<ReferenceImage> images(std::size_t n) {
    std::vector<ReferenceImage> out;
    // The index makes each image's data different, which lets the body check see their order. The
    // text need not be valid base64, as it is expected to go into the data URL unchanged.
    for (std::size_t i = 0; i < n; ++i) out.push_back({"image/png", "QUJD" + std::to_string(i)});
    return out;
  }
};

// Each limit is tried at its edge or just past it: one image for the kontext models, four for
// klein, eight for flux-2-pro. Going over the limit is a result with an error, not a command
// error.
TEST_F(FluxForm, ReferenceLimitsByModel) {
  struct Case {
    const char* model;
    std::size_t count;
    std::optional<std::string> error;  // nullopt: sent
  };
  const std::vector<Case> cases = {
      {"flux-kontext-pro", 2,
       "该模型（FLUX Kontext）只支持 1 张参考图，请减少参考图或改用 FLUX.2 / Nano Banana / GPT Image 系列（当前 2 "
       "张，上限 1 张）"},
      {"flux-kontext-max", 1, std::nullopt},
      {"flux-2-klein", 5, "参考图数量超出该模型上限，请减少参考图或改用其它模型（当前 5 张，上限 4 张）"},
      {"flux-2-klein", 4, std::nullopt},
      {"flux-2-pro", 9, "参考图数量超出该模型上限，请减少参考图或改用其它模型（当前 9 张，上限 8 张）"},
      {"flux-2-pro", 8, std::nullopt},
  };
  std::size_t posts = 0;
  for (const auto& c : cases) {
    GenerateRequest r = request(c.model);
    r.reference_images = images(c.count);
    gateway.script(Reply::json(200, url_reply()));
    auto result = run(r);
    ASSERT_TRUE(result) << c.model << ": " << result.error();
    EXPECT_EQ(result->error, c.error) << c.model << " " << c.count;
    EXPECT_EQ(result->ok, !c.error) << c.model;
    if (c.error) {
      // No request was made, so there is no status to report.
      EXPECT_EQ(result->status_code, std::nullopt);
      gateway.script(Reply::json(200, url_reply()));  // the queued reply was not used; keep one queued
    } else {
      posts += 1;
    }
  }
  std::size_t sent_posts = 0;
  // The comparison adds 1 for a POST and 0 for a download, so an over-limit request that was sent
  // after all would raise the count.
  for (const auto& sent : gateway.requests()) sent_posts += sent.method == "POST";
  EXPECT_EQ(sent_posts, posts);
}

TEST_F(FluxForm, BodyKeysAndTheDownloadWithoutKey) {
  struct Case {
    const char* name;
    std::size_t references;
    std::optional<std::string> aspect;
    const char* body;
  };
  // References and size exclude each other: with references the aspect ratio is dropped from the
  // body. The first image uses the plain key, and numbering starts at 2 with the second.
  const Case cases[] = {
      {"no references: a size", 0, "16:9",
       R"({"model":"flux-dev","prompt":"p","n":1,"size":"1536x1024","safety_tolerance":4})"},
      {"three references: numbered keys, no size", 3, "16:9",
       R"({"model":"flux-dev","prompt":"p","n":1,"input_image":"data:image/png;base64,QUJD0",
           "input_image_2":"data:image/png;base64,QUJD1","input_image_3":"data:image/png;base64,QUJD2",
           "safety_tolerance":4})"},
  };
  for (const auto& c : cases) {
    const std::size_t before = gateway.requests().size();
    // The blanks around the model and the key must be gone from the body and the header.
    GenerateRequest r = request(" flux-dev ", "p");
    r.api_key = " sk-flux ";
    r.reference_images = images(c.references);
    r.aspect_ratio = c.aspect;
    // One reply is scripted for two requests; the gateway answers the GET for this path on its own
    // with the PNG fixture.
    gateway.script(Reply::json(200, url_reply("/files/out.png")));
    auto result = run(r);
    ASSERT_TRUE(result) << c.name << ": " << result.error();
    EXPECT_TRUE(result->ok) << c.name;
    const auto sent = gateway.requests();
    ASSERT_EQ(sent.size(), before + 2) << c.name;
    EXPECT_EQ(sent[before].path, "/v1/images/generations");
    EXPECT_EQ(sent[before].header("authorization"), "Bearer sk-flux");
    // Both sides are normalised JSON, so the line breaks in the expected literal do not matter.
    EXPECT_EQ(sent_json(before), canonical(c.body)) << c.name;
    EXPECT_EQ(sent[before + 1].method, "GET");
    EXPECT_EQ(sent[before + 1].path, "/files/out.png");
    // The API key belongs to the POST only and must not go along to the address that the reply
    // names.
    EXPECT_FALSE(sent[before + 1].has_header("authorization")) << c.name;
    EXPECT_EQ(result->images, (std::vector<GeneratedImage>{{"image/png", fixture::kPngBase64}})) << c.name;
    EXPECT_EQ(result->finish_reason, "STOP");
    EXPECT_EQ(result->model_version, "flux-dev");
    EXPECT_EQ(result->status_code, 200);
  }
}

TEST_F(FluxForm, ModerationRefusalIsRetriedOnceWithHigherTolerance) {
  const std::string moderation_tail =
      "\n（这不是余额/额度问题，且审核失败不计费）常见原因：参考图或提示词涉及人物、品牌或受保护内容。建议：改用 Nano "
      "Banana "
      "系列或 GPT Image 系列；或更换参考图、简化提示词后重试。";
  struct Case {
    const char* name;
    std::vector<Reply> replies;
    std::vector<int> tolerances;
    std::string error;
  };
  // A refusal is recognised by words in its message, whatever their case, and leads to one more
  // POST with tolerance 6 instead of 4. The final text quotes both messages, or just one when they
  // are equal. A quota failure on the second try is still reported as a moderation refusal, with
  // its message in second place.
  const std::vector<Case> cases = {
      {"refused again differently",
       {Reply::json(400, R"({"error":{"message":"Flagged by MODERATION"}})"),
        Reply::json(400, R"({"error":{"message":"protected content"}})")},
       {4, 6},
       "内容被上游安全审核拦截：Flagged by MODERATION；提高安全容忍度后仍被拦截：protected content" + moderation_tail},
      {"refused again the same",
       {Reply::json(400, R"({"error":{"message":"moderation"}})"),
        Reply::json(400, R"({"error":{"message":"moderation"}})")},
       {4, 6},
       "内容被上游安全审核拦截：moderation" + moderation_tail},
      {"then a quota failure",
       {Reply::json(400, R"({"error":{"message":"safety filter"}})"),
        Reply::json(402, R"({"error":{"message":"quota"}})")},
       {4, 6},
       "内容被上游安全审核拦截：safety filter；提高安全容忍度后仍被拦截：quota" + moderation_tail},
      {"401 is not repeated",
       {Reply::json(401, R"({"error":{"message":"Invalid token"}})")},
       {4},
       "API Key 无效或无权限：Invalid token\n请在「设置-密钥」确认 Key 正确并已保存。"},
  };
  for (const auto& c : cases) {
    const std::size_t before = gateway.requests().size();
    for (const auto& reply : c.replies) gateway.script(reply);
    auto r = run(request("flux-dev"));
    ASSERT_TRUE(r) << c.name << ": " << r.error();
    EXPECT_EQ(r->error, c.error) << c.name;
    // The status stays empty although the gateway did answer with one.
    EXPECT_EQ(r->status_code, std::nullopt) << c.name;
    const auto sent = gateway.requests();
    std::vector<int> tolerances;
    for (std::size_t i = before; i < sent.size(); ++i) {
      // None of these rows reaches a download, so each new request is a POST whose JSON body has
      // this key.
      tolerances.push_back(static_cast<int>(sent[i].json->find("safety_tolerance")->number().u));
    }
    EXPECT_EQ(tolerances, c.tolerances) << c.name;
  }

  // The other outcome of the retry: when the second attempt succeeds, the first refusal leaves no
  // error behind.
  gateway.script(Reply::json(400, R"({"error":{"message":"moderation"}})"));
  gateway.script(Reply::json(200, url_reply()));
  auto second_try = run(request("flux-dev"));
  ASSERT_TRUE(second_try);
  EXPECT_TRUE(second_try->ok);
}

TEST_F(FluxForm, DownloadedTypeAndFailures) {
  // Each row sets exactly one of the four optional fields, and that field selects which checks
  // run.
  struct Case {
    const char* name;
    Reply image;
    std::optional<std::string> mime;                          // success with this type
    std::optional<std::string> result_error;                  // else ok false
    std::optional<std::string> command_prefix;                // else a command error starting so
    std::optional<std::string> command_error = std::nullopt;  // or this command error
  };
  // A declared image type wins over the bytes and is lowercased, so PNG bytes sent as Image/JPEG
  // count as image/jpeg. Only a missing or generic type makes the bytes decide. A 403 ends in a
  // result, whereas an empty body, even with status 200, is a command error.
  const std::vector<Case> cases = {
      {"no type, PNG bytes", Reply::with(200, fixture::kPngBytes, ""), "image/png", std::nullopt, std::nullopt},
      {"webp type", Reply::with(200, "whatever", "image/webp"), "image/webp", std::nullopt, std::nullopt},
      {"octet-stream with PNG bytes", Reply::with(200, fixture::kPngBytes, "application/octet-stream"), "image/png",
       std::nullopt, std::nullopt},
      {"Image/JPEG type over PNG bytes", Reply::with(200, fixture::kPngBytes, "Image/JPEG"), "image/jpeg", std::nullopt,
       std::nullopt},
      {"403", Reply::with(403, "no", "text/plain"), std::nullopt, "下载 FLUX 出图失败：HTTP 403", std::nullopt},
      {"204 carries no image", Reply::with(204, "", "image/png"), std::nullopt, std::nullopt, std::nullopt,
       "下载 FLUX 出图失败: 空响应（HTTP 204）"},
      {"200 with an empty body", Reply::with(200, "", "image/png"), std::nullopt, std::nullopt, std::nullopt,
       "下载 FLUX 出图失败: 空响应（HTTP 200）"},
      {"cut short", Reply::with(200, fixture::kPngBytes, "image/png").truncated(10), std::nullopt, std::nullopt,
       "读取 FLUX 出图失败: "},
  };
  for (const auto& c : cases) {
    // Tying each reply to a path keeps the JSON and the picture from being handed to the wrong
    // request.
    gateway.script(Reply::json(200, url_reply("/files/scripted.png")), "/v1/images/generations");
    gateway.script(c.image, "/files/scripted.png");
    auto r = run(request("flux-dev"));
    if (c.command_error) {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error(), *c.command_error) << c.name;
      continue;
    }
    if (c.command_prefix) {
      ASSERT_FALSE(r) << c.name;
      EXPECT_TRUE(r.error().starts_with(*c.command_prefix)) << c.name << ": " << r.error();
      // The reason after the prefix is not fixed, but there has to be one.
      EXPECT_GT(r.error().size(), c.command_prefix->size()) << c.name;
      continue;
    }
    ASSERT_TRUE(r) << c.name << ": " << r.error();
    // Rows with a mime have no result_error, so this also requires a success to carry no error.
    EXPECT_EQ(r->error, c.result_error) << c.name;
    if (c.mime) {
      ASSERT_EQ(r->images.size(), 1u) << c.name;
      EXPECT_EQ(r->images[0].mime_type, *c.mime) << c.name;
    } else {
      EXPECT_FALSE(r->ok) << c.name;
      EXPECT_EQ(r->status_code, std::nullopt) << c.name;
    }
  }
}

TEST_F(FluxForm, CommandErrors) {
  struct Case {
    const char* name;
    std::optional<Reply> post;  // nullopt: nothing listens
    std::string error_prefix;
  };
  // The text for the second row comes from the parser: the n of "not json" starts the word null,
  // and the o in column 2 breaks it. The two rows without a usable URL share one message, whether
  // data is an object or url is an array.
  const std::vector<Case> cases = {
      {"no reply to the POST", std::nullopt, "网络错误: "},
      {"200 not JSON", Reply::with(200, "not json", "text/plain"),
       "响应不是合法 JSON（expected ident at line 1 column 2）：not json"},
      {"no data", Reply::json(200, R"({"data":{}})"), std::string(texts::kNoImageUrl)},
      {"url of the wrong type", Reply::json(200, R"({"data":[{"url":["x"]}]})"), std::string(texts::kNoImageUrl)},
      {"no reply to the download", Reply::json(200, R"({"data":[{"url":"http://127.0.0.1:1/x.png"}]})"),
       "下载 FLUX 出图失败: "},
      {"a file URL is refused", Reply::json(200, R"({"data":[{"url":"file:///etc/passwd"}]})"), "下载 FLUX 出图失败: "},
  };
  for (const auto& c : cases) {
    GenerateRequest r = request("flux-dev");
    if (c.post) {
      gateway.script(*c.post);
    } else {
      // Nothing is expected to listen on port 1, so the connection fails before there is any
      // reply.
      r.base_url = "http://127.0.0.1:1";
    }
    auto result = run(r);
    ASSERT_FALSE(result) << c.name;
    // Only the start is compared, because the detail after a network failure can differ between
    // systems.
    EXPECT_TRUE(result.error().starts_with(c.error_prefix)) << c.name << ": " << result.error();
  }
}

}  // namespace
}  // namespace generation::testing
