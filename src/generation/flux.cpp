// The FLUX form: reference images as data URLs, one retry with a higher safety
// tolerance after a moderation refusal, then the download of the named image.
#include <fmt/format.h>

#include "core/base64.h"
#include "core/image_types.h"
#include "generation/forms.h"
#include "generation/provider_errors.h"

namespace generation {
namespace {

using core::json::Type;

constexpr int kFirstTolerance = 4;
constexpr int kRaisedTolerance = 6;

std::size_t reference_limit(const std::string& model) {
  if (model.starts_with("flux-kontext")) return 1;
  if (model.find("klein") != std::string::npos) return 4;
  return 8;
}

std::string build_body(const GenerateRequest& request, const std::string& model, int tolerance) {
  core::json::Writer w;
  begin_generations_body(w, model, request.prompt);
  for (std::size_t i = 0; i < request.reference_images.size(); ++i) {
    const auto& image = request.reference_images[i];
    w.key(i == 0 ? std::string("input_image") : fmt::format("input_image_{}", i + 1));
    w.string(fmt::format("data:{};base64,{}", image.mime_type, image.data));
  }
  if (request.reference_images.empty()) {
    w.key("size");
    w.string(size_for_aspect_ratio(request.aspect_ratio));
  }
  w.key("safety_tolerance");
  w.u64(static_cast<std::uint64_t>(tolerance));
  w.end_object();
  return w.take();
}

// A Content-Type value counts only when it is visible ASCII and tabs.
std::optional<std::string_view> usable_type(const std::string* value) {
  if (!value) return std::nullopt;
  for (unsigned char c : *value) {
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return std::nullopt;
  }
  return std::string_view(*value);
}

}  // namespace

std::expected<std::string, std::string> flux_image_url(std::string_view text) {
  auto doc = core::json::parse(text);
  if (!doc) return std::unexpected(fmt::format(fmt::runtime(texts::kInvalidJson), doc.error().describe(), excerpt(text, 200)));
  auto url = text_member(first_item(member(&*doc, "data", Type::array), Type::object), "url");
  if (!url) return std::unexpected(std::string(texts::kNoImageUrl));
  return std::move(*url);
}

Outcome run_flux(const core::http::Client& http, const GenerateRequest& request, const Prepared& p,
                 const Env& env) {
  GenerateResult r;
  auto finish = [&](GenerateResult result) -> Outcome {
    result.elapsed_ms = elapsed_ms(p, env);
    return result;
  };
  const std::size_t limit = reference_limit(p.model);
  if (request.reference_images.size() > limit) {
    const std::string_view why = p.model.starts_with("flux-kontext") ? texts::kKontextLimit : texts::kReferenceLimit;
    r.error = fmt::format(fmt::runtime(texts::kTooManyReferences), why, request.reference_images.size(), limit);
    return finish(std::move(r));
  }

  core::http::Request post;
  post.method = "POST";
  post.url = p.base_url + "/v1/images/generations";
  post.headers = {bearer_trimmed(request.api_key), {"Content-Type", "application/json"}};

  std::optional<std::string> first_refusal;
  std::string url;
  for (int tolerance = kFirstTolerance;;) {
    post.body = build_body(request, p.model, tolerance);
    auto response = http.send(post);
    if (!response) return std::unexpected(network_text(response.error()));
    const std::string text = reply_text(*response);
    if (response->status == 200) {
      auto found = flux_image_url(text);
      if (!found) return std::unexpected(found.error());
      url = std::move(*found);
      break;
    }
    std::string detail = failure_detail(text);
    if (tolerance == kFirstTolerance && is_moderation_refusal(detail)) {
      first_refusal = std::move(detail);
      tolerance = kRaisedTolerance;
      continue;
    }
    const std::string refused = first_refusal && *first_refusal != detail
                                    ? fmt::format(fmt::runtime(texts::kStillRefused), *first_refusal, detail)
                                    : detail;
    r.error = classify_provider_error(refused);
    return finish(std::move(r));
  }

  // The image host gets no key.
  core::http::Request download;
  download.url = url;
  auto image = http.send(download);
  if (!image) return std::unexpected(fmt::format(fmt::runtime(texts::kDownloadFailed), image.error().message));
  if (image->status < 200 || image->status > 299) {
    r.error = fmt::format(fmt::runtime(texts::kDownloadStatus), image->status);
    return finish(std::move(r));
  }
  if (image->body_error) {
    return std::unexpected(fmt::format(fmt::runtime(texts::kDownloadUnreadable), image->body_error->message));
  }
  r.ok = true;
  r.images.push_back(
      {core::detect_image_type(usable_type(image->header("content-type")), image->body), core::encode_base64(image->body)});
  r.finish_reason = "STOP";
  r.model_version = p.model;
  r.status_code = 200;
  return finish(std::move(r));
}

}  // namespace generation
