// The OpenAI-style form: a JSON generation request, or a multipart edit request
// when there are reference images. One request, never sent again, not cancellable.
#include <array>

#include <fmt/format.h>

#include "core/image_types.h"
#include "core/text.h"
#include "generation/forms.h"
#include "generation/provider_errors.h"

namespace generation {
namespace {

using core::json::Type;

// The size is always written, the quality only when run_openai settled on one. The end_object
// closes the object that begin_generations_body opened.
std::string build_generation_body(const GenerateRequest& request, const std::string& model, const std::string& size,
                                  const std::optional<std::string>& quality) {
  core::json::Writer w;
  begin_generations_body(w, model, request.prompt);
  w.key("size");
  w.string(size);
  if (quality) {
    w.key("quality");
    w.string(*quality);
  }
  w.end_object();
  return w.take();
}

}  // namespace

std::string size_for_aspect_ratio(const std::optional<std::string>& aspect_ratio) {
  if (!aspect_ratio) return "1024x1024";
  static constexpr std::array<std::string_view, 3> kPortrait = {"9:16", "2:3", "4:5"};
  static constexpr std::array<std::string_view, 3> kLandscape = {"16:9", "3:2", "21:9"};
  // Portrait is tested first, so a text containing ratios of both kinds counts as portrait. A
  // ratio in neither list, such as "3:4", gives the square size.
  if (contains_any(*aspect_ratio, kPortrait)) return "1024x1536";
  if (contains_any(*aspect_ratio, kLandscape)) return "1536x1024";
  return "1024x1024";
}

// Leaves the object open on purpose: the caller adds its own keys and must then call end_object.
// The FLUX form builds on it too.
void begin_generations_body(core::json::Writer& w, const std::string& model, const std::string& prompt) {
  w.begin_object();
  w.key("model");
  w.string(model);
  w.key("prompt");
  w.string(prompt);
  w.key("n");
  w.u64(1);
}

core::http::Header bearer_trimmed(const std::string& api_key) {
  return {"Authorization", "Bearer " + core::trim_unicode(api_key)};
}

// Used when the document could not be parsed straight from the body. The error quotes up to 200
// characters of text, which relies on parse_taking leaving it in place on failure.
std::expected<GeneratedImage, std::string> openai_image(std::string text) {
  auto doc = core::json::parse_taking(std::move(text));
  if (!doc)
    return std::unexpected(fmt::format(fmt::runtime(texts::kInvalidJson), doc.error().describe(), excerpt(text, 200)));
  return openai_image_from(std::move(*doc));
}

std::expected<GeneratedImage, std::string> openai_image_from(core::json::Value document) {
  // Only the first item of data is used. Its text is moved out, so a large image is not copied on
  // the way to the result.
  auto b64 = take_text_member(first_item(member(&document, "data", Type::array), Type::object), "b64_json");
  if (!b64) return std::unexpected(std::string(texts::kNoB64Json));
  // The type is fixed and not detected from the image bytes.
  return GeneratedImage{"image/png", std::move(*b64)};
}

void run_openai(GenerateRequest request, Run run) {
  // Refers into run, so it may be used only until run is moved into the callback at the end.
  const Prepared& p = run.prepared;
  const std::string size = size_for_aspect_ratio(request.aspect_ratio);
  std::optional<std::string> quality;
  if (request.quality) {
    std::string trimmed = core::trim_unicode(*request.quality);
    // A blank quality counts as none, and a model with "-all" in its name is never sent one.
    if (!trimmed.empty() && p.model.find("-all") == std::string::npos) quality = std::move(trimmed);
  }

  core::http::Request http_request;
  http_request.method = "POST";
  http_request.headers = {bearer_trimmed(request.api_key)};
  // Reference images decide the endpoint and the body format. The JSON Content-Type is added only
  // in the first branch, as it would be wrong for a multipart body.
  if (request.reference_images.empty()) {
    http_request.url = p.base_url + "/v1/images/generations";
    http_request.headers.push_back({"Content-Type", "application/json"});
    http_request.body = build_generation_body(request, p.model, size, quality);
  } else {
    http_request.url = p.base_url + "/v1/images/edits";
    http_request.parts = {core::http::Part::text("model", p.model), core::http::Part::text("prompt", request.prompt),
                          core::http::Part::text("size", size)};
    if (quality) http_request.parts.push_back(core::http::Part::text("quality", *quality));
    for (std::size_t i = 0; i < request.reference_images.size(); ++i) {
      const auto& image = request.reference_images[i];
      auto bytes = core::decode_base64_or_error(image.data);
      // One image that does not decode ends the run with the decoder's error before anything is
      // sent.
      if (!bytes) return run.fail(bytes.error());
      const bool png = image.mime_type.find("png") != std::string::npos;
      // All images share the part name "image" and differ in file name, numbered from 0: a PNG
      // followed by a JPEG become ref0.png and ref1.jpg.
      http_request.parts.push_back(core::http::Part::file("image", std::move(*bytes),
                                                          fmt::format("ref{}.{}", i, png ? "png" : "jpg"),
                                                          png ? "image/png" : "image/jpeg"));
    }
  }

  // Copied out first because the next statement moves run into the callback; calling send on
  // run.http there would use a client that is being moved from.
  const core::http::Client http = run.http;
  http.send(std::move(http_request), [run = std::move(run)](core::http::Result response) {
    if (!response) {
      GenerateResult r;
      r.error = response.error().kind == core::http::Error::Kind::timeout ? std::string(texts::kOpenAiTimeout)
                                                                          : network_text(response.error());
      return run.finish(std::move(r));
    }
    // The judge gets its own copy of run, since it may run on a worker after this callback has
    // ended.
    judge_reply(run, std::move(*response), [run](core::http::Response& reply) {
      std::optional<core::json::Value> document = parse_as_sent(reply);
      // A document exists only for a 200 reply, so for every other status the text is filled in
      // and failure_detail below has something to read.
      std::string text = document ? std::string() : take_reply_text(reply);
      GenerateResult r;
      if (reply.status != 200) {
        r.error = classify_provider_error(failure_detail(text));
        return run.finish(std::move(r));
      }
      auto image = document ? openai_image_from(std::move(*document)) : openai_image(std::move(text));
      // A 200 without a usable image is a command error, whereas a provider's refusal above is a
      // result with an error text.
      if (!image) return run.fail(image.error());
      r.ok = true;
      r.images.push_back(std::move(*image));
      r.finish_reason = "STOP";
      r.model_version = run.prepared.model;
      r.status_code = 200;
      run.finish(std::move(r));
    });
  });
}

}  // namespace generation
