// The FLUX form: reference images as data URLs, one retry with a higher safety
// tolerance after a moderation refusal, then the download of the named image.
#include <memory>

#include <fmt/format.h>

#include "core/base64.h"
#include "core/image_types.h"
#include "generation/forms.h"
#include "generation/provider_errors.h"

namespace generation {
namespace {

using core::json::Type;

// Also marks the first attempt: judge retries only a refusal that came back at this value. If
// kRaisedTolerance were equal to it, each refused retry would start another.
constexpr int kFirstTolerance = 4;
constexpr int kRaisedTolerance = 6;

// Tests run from narrow to wide and the first match wins, so a name that starts with
// "flux-kontext" gets 1 even if it also contains "klein". A name such as "flux-2-klein" gets 4,
// and any other gets 8.
std::size_t reference_limit(const std::string& model) {
  if (model.starts_with("flux-kontext")) return 1;
  if (model.find("klein") != std::string::npos) return 4;
  return 8;
}

// Called once per attempt, with only the tolerance differing between the two bodies.
// begin_generations_body leaves the JSON object open, so the end_object here closes it.
std::string build_body(const GenerateRequest& request, const std::string& model, int tolerance) {
  core::json::Writer w;
  begin_generations_body(w, model, request.prompt);
  for (std::size_t i = 0; i < request.reference_images.size(); ++i) {
    const auto& image = request.reference_images[i];
    // The first key has no number and the rest count from 2: three images give input_image,
    // input_image_2 and input_image_3.
    w.key(i == 0 ? std::string("input_image") : fmt::format("input_image_{}", i + 1));
    w.string(fmt::format("data:{};base64,{}", image.mime_type, image.data));
  }
  // The aspect ratio has an effect only without reference images; with at least one, no size is
  // sent.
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

// Reads data[0].url only. The nested lookups pass nullptr along, so a missing "data", an empty
// array, a first item that is no object or a url that is no string all end in the same kNoImageUrl
// error.
std::expected<std::string, std::string> flux_image_url(std::string_view text) {
  auto doc = core::json::parse(text);
  if (!doc)
    return std::unexpected(fmt::format(fmt::runtime(texts::kInvalidJson), doc.error().describe(), excerpt(text, 200)));
  auto url = text_member(first_item(member(&*doc, "data", Type::array), Type::object), "url");
  if (!url) return std::unexpected(std::string(texts::kNoImageUrl));
  return std::move(*url);
}

namespace {

// POST with tolerance 4, at most once more with 6 after a moderation refusal, then the
// download; replies are read on a worker, the requests sent from there.
struct FluxRun : std::enable_shared_from_this<FluxRun> {
  FluxRun(GenerateRequest r, Run run_) : request(std::move(r)), run(std::move(run_)) {}

  // Kept for the whole run because a retry builds its body and headers from it again.
  GenerateRequest request;
  Run run;
  // Set just before the retry, so a value here means that the current reply answers the second
  // attempt.
  std::optional<std::string> first_refusal;

  void post(int tolerance) {
    core::http::Request http;
    http.method = "POST";
    http.url = run.prepared.base_url + "/v1/images/generations";
    http.headers = {bearer_trimmed(request.api_key), {"Content-Type", "application/json"}};
    http.body = build_body(request, run.prepared.model, tolerance);
    // The callback's shared pointer is what keeps this object alive: run_flux drops its own as
    // soon as post returns.
    run.http.send(std::move(http), [self = shared_from_this(), tolerance](core::http::Result response) {
      if (!response) return self->run.fail(network_text(response.error()));
      judge_reply(self->run, std::move(*response),
                  [self, tolerance](core::http::Response& reply) { self->judge(tolerance, reply); });
    });
  }

  void judge(int tolerance, core::http::Response& reply) {
    // Moves the body out of the reply, so everything below has to work on this text and not on
    // reply.body.
    const std::string text = take_reply_text(reply);
    if (reply.status == 200) {
      auto found = flux_image_url(text);
      if (!found) return run.fail(found.error());
      return download(std::move(*found));
    }
    std::string detail = failure_detail(text);
    // A refusal at the raised tolerance fails the first test and falls through to the final
    // answer, which bounds the run to two posts.
    if (tolerance == kFirstTolerance && is_moderation_refusal(detail)) {
      first_refusal = std::move(detail);
      return post(kRaisedTolerance);
    }
    // Both texts are reported only if the retry failed with a different one. The same refusal
    // twice, or a failure without a retry, gives the plain detail.
    const std::string refused = first_refusal && *first_refusal != detail
                                    ? fmt::format(fmt::runtime(texts::kStillRefused), *first_refusal, detail)
                                    : detail;
    GenerateResult r;
    r.error = classify_provider_error(refused);
    run.finish(std::move(r));
  }

  // The image host gets no key.
  void download(std::string url) {
    core::http::Request http;
    http.url = std::move(url);
    run.http.send(std::move(http), [self = shared_from_this()](core::http::Result image) {
      const Run& run = self->run;
      if (!image) return run.fail(fmt::format(fmt::runtime(texts::kDownloadFailed), image.error().message));
      if (image->status < 200 || image->status > 299) {
        GenerateResult r;
        r.error = fmt::format(fmt::runtime(texts::kDownloadStatus), image->status);
        return run.finish(std::move(r));
      }
      // Has to come before the general body_error branch, which would otherwise turn this case
      // into a command error instead of a result with the out-of-memory text.
      if (image->body_error && image->body_error->kind == core::http::Error::Kind::out_of_memory) {
        GenerateResult r;
        r.error = std::string(texts::kOutOfMemory);
        return run.finish(std::move(r));
      }
      if (image->body_error) {
        return run.fail(fmt::format(fmt::runtime(texts::kDownloadUnreadable), image->body_error->message));
      }
      // A 204 or an empty 200 carries no image: never an empty image reported as success.
      if (image->body.empty()) {
        return run.fail(fmt::format(fmt::runtime(texts::kDownloadFailed),
                                    fmt::format(fmt::runtime(texts::kEmptyDownload), image->status)));
      }
      // Goes through judge_reply for the sake of the base64 step: an image of 64 KiB or more is
      // encoded on a worker, not on the engine thread.
      judge_reply(run, std::move(*image), [self](core::http::Response& reply) {
        GenerateResult r;
        r.ok = true;
        r.images.push_back({core::detect_image_type(usable_type(reply.header("content-type")), reply.body),
                            core::encode_base64(reply.body)});
        // Swapping with a temporary releases the raw bytes, which clear() need not do, so they are
        // not held next to their base64 copy while the answer is delivered.
        std::string().swap(reply.body);
        r.finish_reason = "STOP";
        r.model_version = self->run.prepared.model;
        r.status_code = 200;
        self->run.finish(std::move(r));
      });
    });
  }
};

}  // namespace

// Checks the number of references before anything is sent. For "flux-kontext" names two images
// already exceed the limit of 1, and the answer is a result with an error text, not a command
// error.
void run_flux(GenerateRequest request, Run run) {
  const std::size_t limit = reference_limit(run.prepared.model);
  if (request.reference_images.size() > limit) {
    const std::string_view why =
        run.prepared.model.starts_with("flux-kontext") ? texts::kKontextLimit : texts::kReferenceLimit;
    GenerateResult r;
    r.error = fmt::format(fmt::runtime(texts::kTooManyReferences), why, request.reference_images.size(), limit);
    return run.finish(std::move(r));
  }
  // Must be created by make_shared, since post calls shared_from_this, which throws on an object
  // that no shared_ptr owns.
  std::make_shared<FluxRun>(std::move(request), std::move(run))->post(kFirstTolerance);
}

}  // namespace generation
