// The Gemini-style form: one generateContent request, retried on rate limiting and
// server errors, cancellable through the generation slot of the state.
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "core/ascii.h"
#include "core/text.h"
#include "generation/forms.h"
#include "generation/provider_errors.h"

namespace generation {
namespace {

using core::json::Type;
using core::json::Value;

// Counts all sends including the first, so a run waits at most twice.
constexpr int kAttempts = 3;

// The image size that the model is sent, if any.
std::optional<std::string> image_size_for(const std::string& model, const std::optional<std::string>& requested) {
  // The two models named here decide the size themselves, whatever was requested. For others a
  // blank request counts as none, while a non-blank one is passed on as given, surrounding spaces
  // included.
  if (model == "gemini-2.5-flash-image") return std::nullopt;
  if (model == "gemini-3.1-flash-lite-image") return "1K";
  if (requested && !core::trim_unicode(*requested).empty()) return requested;
  return std::nullopt;
}

// Writes a single user entry whose parts are the prompt followed by the reference images in
// request order, then generationConfig with the optional settings. Each begin call needs its
// matching end call, in reverse order.
std::string build_body(const GenerateRequest& request, const std::string& model) {
  core::json::Writer w;
  w.begin_object();
  w.key("contents");
  w.begin_array();
  w.begin_object();
  w.key("role");
  w.string("user");
  w.key("parts");
  w.begin_array();
  w.begin_object();
  w.key("text");
  w.string(request.prompt);
  w.end_object();
  for (const auto& image : request.reference_images) {
    w.begin_object();
    w.key("inlineData");
    w.begin_object();
    w.key("mimeType");
    w.string(image.mime_type);
    w.key("data");
    w.string(image.data);
    w.end_object();
    w.end_object();
  }
  w.end_array();
  w.end_object();
  w.end_array();

  w.key("generationConfig");
  w.begin_object();
  w.key("responseModalities");
  w.begin_array();
  w.string("IMAGE");
  w.end_array();
  std::optional<std::string> aspect;
  // A blank ratio or "auto" in any ASCII case leaves aspect unset, so that no aspectRatio is sent.
  if (request.aspect_ratio) {
    std::string trimmed = core::trim_unicode(*request.aspect_ratio);
    if (!trimmed.empty() && !core::equal_ignoring_ascii_case(trimmed, "auto")) aspect = std::move(trimmed);
  }
  const std::optional<std::string> size = image_size_for(model, request.image_size);
  // Opened only when there is something to put in it, so the request never carries an empty
  // imageConfig.
  if (aspect || size) {
    w.key("imageConfig");
    w.begin_object();
    if (aspect) {
      w.key("aspectRatio");
      w.string(*aspect);
    }
    if (size) {
      w.key("imageSize");
      w.string(*size);
    }
    w.end_object();
  }
  if (request.seed) {
    w.key("seed");
    w.u64(*request.seed);
  }
  w.end_object();
  w.end_object();
  return w.take();
}

// The four listed statuses have fixed texts that quote nothing from the reply. The rest show the
// status and up to 300 characters of the body: 503 takes the upstream wording, 404 the general
// one.
std::string status_text(long status, std::string_view text) {
  switch (status) {
    case 401: return std::string(texts::kStatus401);
    case 402: return std::string(texts::kStatus402);
    case 403: return std::string(texts::kStatus403);
    case 429: return std::string(texts::kStatus429);
    default: break;
  }
  const std::string_view form = status >= 500 && status <= 599 ? texts::kUpstream : texts::kRequestFailed;
  return fmt::format(fmt::runtime(form), status, excerpt(text, 300));
}

// The last part of a candidate whose inlineData has a text type and text data, moved
// out of the document.
std::optional<GeneratedImage> take_candidate_image(Value& candidate) {
  // The inner lookup may give nullptr, which the outer one accepts, so a candidate without content
  // or parts simply yields no image.
  Value* parts = member(member(&candidate, "content", Type::object), "parts", Type::array);
  if (!parts) return std::nullopt;
  Value* last = nullptr;
  for (Value& part : parts->items) {
    const Value* inline_data = member(&part, "inlineData", Type::object);
    // Only remembers the part; moving texts out here would empty earlier matches that are then
    // passed over.
    if (member(inline_data, "mimeType", Type::string) && member(inline_data, "data", Type::string)) last = &part;
  }
  if (!last) return std::nullopt;
  Value* inline_data = member(last, "inlineData", Type::object);
  auto mime = take_text_member(inline_data, "mimeType");
  auto data = take_text_member(inline_data, "data");
  // Both optionals hold a value, because the loop accepted this part only after finding both
  // members as strings.
  return GeneratedImage{std::move(*mime), std::move(*data)};
}

}  // namespace

// Takes the decoded text of a reply with any status. Failures come back as a result with an error,
// and only a 200 whose text parses goes on to judge_gemini_document.
GenerateResult judge_gemini(long status, std::string text) {
  GenerateResult r;
  // A status outside 0 to 65535 leaves status_code unset instead of being cut down to a wrong
  // 16-bit number.
  if (status >= 0 && status <= 0xFFFF) r.status_code = static_cast<std::uint16_t>(status);
  if (status != 200) {
    r.error = status_text(status, text);
    return r;
  }
  // Gives a blank body its own message; the parser would otherwise report it as invalid JSON.
  if (core::trim_unicode_view(text).empty()) {
    r.error = std::string(texts::kEmptyReply);
    return r;
  }
  // The image text becomes the reply's own buffer: it is moved, never copied.
  auto doc = core::json::parse_taking(std::move(text));
  if (!doc) {
    // Quotes text after it was handed to parse_taking, which relies on that call leaving the
    // buffer untouched when parsing fails.
    r.error = fmt::format(fmt::runtime(texts::kGeminiInvalidJson), doc.error().describe(), excerpt(text, 300));
    return r;
  }
  return judge_gemini_document(std::move(*doc));
}

GenerateResult judge_gemini_document(core::json::Value document) {
  GenerateResult r;
  r.status_code = 200;
  Value* root = &document;
  if (Value* candidates = member(root, "candidates", Type::array)) {
    for (Value& candidate : candidates->items) {
      if (!r.finish_reason) r.finish_reason = text_member(&candidate, "finishReason");
      if (auto image = take_candidate_image(candidate)) r.images.push_back(std::move(*image));
    }
  }
  if (root->is_object()) {
    // Copied as it is, whatever its JSON type; nothing here looks inside.
    if (const Value* usage = root->find("usageMetadata")) r.usage = *usage;
  }
  r.model_version = text_member(root, "modelVersion");
  r.response_id = text_member(root, "responseId");
  r.ok = !r.images.empty();
  if (!r.ok) {
    r.error = fmt::format(fmt::runtime(texts::kNoImage), r.finish_reason.value_or(std::string(texts::kNoFinishReason)));
  }
  return r;
}

namespace {

// The form's states: sending attempt n, waiting before attempt n + 1, judging (on a
// worker), done; cancelled from any state before judging.
struct GeminiRun : std::enable_shared_from_this<GeminiRun> {
  GeminiRun(command::AppState& s, Run r) : state(s), run(std::move(r)) {}

  // Held by reference, so the state has to outlive every run, including one still waiting for a
  // retry.
  command::AppState& state;
  Run run;
  // One flag serves the slot, the request and each wait between attempts, so a single cancel
  // reaches the run in whichever of these states it is.
  const command::CancelFlag flag = command::make_cancel_flag();
  // A member because a retry sends the same request again; send must therefore not move it away.
  core::http::Request request;
  // Counts from 0 and goes up only once a wait has fully elapsed.
  int attempt = 0;

  // Takes out whatever flag the slot holds, even a later generation's.
  void empty_slot() {
    // The old flag is handed out of the callback, so this reference to it is dropped after with
    // has returned and not inside it.
    command::CancelFlag taken =
        state.generation_cancel.with([](command::CancelFlag& slot) { return std::exchange(slot, {}); });
  }

  // Reached from an aborted request as well as from an interrupted wait. It answers with a result
  // marked cancelled, not with a command error.
  void cancelled() {
    empty_slot();
    GenerateResult r;
    r.cancelled = true;
    r.error = std::string(texts::kCancelled);
    run.finish(std::move(r));
  }

  void send() {
    run.http.send(request,
                  [self = shared_from_this()](core::http::Result response) { self->on_reply(std::move(response)); });
  }

  // Decides between retrying and answering. Transport errors, timeouts included, end the run at
  // once; only the statuses 429 and 500 to 599 are tried again.
  void on_reply(core::http::Result response) {
    if (!response) {
      if (response.error().kind == core::http::Error::Kind::cancelled) return cancelled();
      empty_slot();
      GenerateResult r;
      r.error = response.error().kind == core::http::Error::Kind::timeout ? std::string(texts::kGeminiTimeout)
                                                                          : network_text(response.error());
      return run.finish(std::move(r));
    }
    const long status = response->status;
    // With three attempts, attempt 0 and 1 may retry. At attempt 2 the test 3 < 3 fails, so the
    // last 429 or 5xx is judged like any other reply and its status text is reported.
    if ((status == 429 || (status >= 500 && status <= 599)) && attempt + 1 < kAttempts) {
      // Asks for 2 seconds after the first attempt and 5 after the second; the Env decides how
      // long the wait really lasts.
      const auto pause = run.env.wait_time(std::chrono::seconds(attempt * 3 + 2));
      run.http.wait(pause, flag, [self = shared_from_this()](bool elapsed) {
        if (!elapsed) return self->cancelled();
        ++self->attempt;
        self->send();
      });
      return;
    }
    // From here on a cancel can no longer find this run's flag in the slot, so a reply that has
    // arrived is judged to its end.
    empty_slot();
    judge_reply(run, std::move(*response), [self = shared_from_this()](core::http::Response& reply) {
      const long status = reply.status;
      // If this returns nothing the body is still in place, which the next line needs in order to
      // decode and judge it the usual way.
      if (auto document = parse_as_sent(reply)) return self->run.finish(judge_gemini_document(std::move(*document)));
      self->run.finish(judge_gemini(status, take_reply_text(reply)));
    });
  }
};

}  // namespace

// Puts the flag in the slot before sending, so a cancel can reach the run from its first moment. A
// newer generation replaces the slot's flag; the earlier run keeps its own but can no longer be
// reached through the slot.
void run_gemini(command::AppState& state, GenerateRequest request, Run run) {
  auto form = std::make_shared<GeminiRun>(state, std::move(run));
  state.generation_cancel.with([&](command::CancelFlag& slot) { slot = form->flag; });
  const Prepared& p = form->run.prepared;
  core::http::Request& http = form->request;
  http.method = "POST";
  http.url = fmt::format("{}/v1beta/models/{}:generateContent", p.base_url, p.model);
  http.headers = {{"Authorization", "Bearer " + request.api_key}, {"Content-Type", "application/json"}};
  http.body = build_body(request, p.model);
  http.cancel = form->flag;
  form->send();
}

}  // namespace generation
