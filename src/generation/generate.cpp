/*
 * Starts a generation by choosing the provider form from the model name and handing it a Run,
 * which carries the client, the workers, the clock and the completion. The form sends its requests
 * and passes the replies back through judge_reply, which picks the thread and turns a lack of
 * memory into an answer. Judging then uses the tolerant JSON lookups kept here, and the run ends
 * in Run::finish or Run::fail. Cancelling works beside this path, through a flag in the shared
 * state that only the Gemini-style form sets up.
 */
#include "generation/generate.h"

#include <new>

#include <fmt/format.h>

#include "core/charset.h"
#include "core/text.h"
#include "generation/forms.h"
#include "generation/provider_errors.h"

namespace generation {

// Any name that matches no prefix falls to the Gemini form, so " flux-dev" is FLUX after trimming,
// while "GPT-image" with capitals is Gemini-style.
Provider choose_provider(std::string_view model) {
  const std::string trimmed = core::trim_unicode(model);
  if (trimmed.starts_with("gpt-image") || trimmed.starts_with("chatgpt-image")) return Provider::openai;
  if (trimmed.starts_with("flux-")) return Provider::flux;
  return Provider::gemini;
}

Env Env::real() {
  return Env{[] { return std::chrono::steady_clock::now(); },
             [](std::chrono::milliseconds duration) { return duration; }};
}

Prepared prepare(const GenerateRequest& request, const Env& env) {
  // Trimming comes first, since a trailing space would hide the slashes from the loop: "host/api//
  // " becomes "host/api". The forms append paths that begin with "/".
  std::string base = core::trim_unicode(request.base_url);
  while (base.ends_with('/')) base.pop_back();
  // The clock is read here, before any body is built, so the elapsed time covers all attempts,
  // waits and downloads.
  return Prepared{std::move(base), core::trim_unicode(request.model), env.now()};
}

std::uint64_t elapsed_ms(const Prepared& p, const Env& env) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(env.now() - p.start).count();
  // Clamps at 0, because a negative difference from a replaced clock would become a huge unsigned
  // number.
  return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

// Overwrites whatever elapsed_ms the result carried, so the forms need not fill it. Command errors
// go through fail and carry no time.
void Run::finish(GenerateResult result) const {
  result.elapsed_ms = elapsed_ms(prepared, env);
  done(std::move(result));
}

void generate_image(command::AppState& state, core::TaskPool& workers, GenerateRequest request, Completion done,
                    const Env& env) {
  // Without a client the completion is called right here, before this function returns.
  if (!state.http) return done(std::unexpected(std::string("failed to build http client")));
  // Reads the request while it is still whole; the branches below move it away.
  Run run{*state.http, workers, env, prepare(request, env), std::move(done)};
  switch (choose_provider(request.model)) {
    case Provider::openai: return run_openai(std::move(request), std::move(run));
    case Provider::flux: return run_flux(std::move(request), std::move(run));
    case Provider::gemini: break;
  }
  run_gemini(state, std::move(request), std::move(run));
}

void cancel_generation(command::AppState& state) {
  state.generation_cancel.with([](command::CancelFlag& slot) {
    // The slot is empty when no Gemini-style run is in flight, and then there is no flag to set.
    if (slot) slot->store(true);
  });
  // Comes after the flag is set; the other way round the engine could look, find nothing and miss
  // the cancel.
  core::http::notice_cancel();
}

// Reply reading -------------------------------------------------------------------

std::string take_reply_text(core::http::Response& response) {
  std::string body = std::move(response.body);
  // A partly read body is dropped rather than judged, so callers see it as an empty reply.
  if (response.body_error) return {};
  const std::string* type = response.header("content-type");
  return core::decode_body(std::move(body), type ? std::optional<std::string_view>(*type) : std::nullopt);
}

std::optional<core::json::Value> parse_as_sent(core::http::Response& reply) {
  if (reply.status != 200 || reply.body_error) return std::nullopt;
  const std::string* type = reply.header("content-type");
  if (!core::readable_as_sent(reply.body, type ? std::optional<std::string_view>(*type) : std::nullopt)) {
    return std::nullopt;
  }
  auto document = core::json::parse_taking(std::move(reply.body));
  if (!document) return std::nullopt;  // the body is still there
  return std::move(*document);
}

namespace {

// Below this a reply is judged where it arrived.
constexpr std::size_t kJudgeAtOnce = 64 * 1024;

// Runs the judge so that running out of memory still produces an answer. Only bad_alloc is caught;
// other exceptions pass through.
void judge_guarded(const Run& run, core::http::Response& reply,
                   const std::function<void(core::http::Response&)>& judge) {
  const auto no_memory = [&run] {
    GenerateResult r;
    r.error = std::string(texts::kOutOfMemory);
    run.finish(std::move(r));
  };
  // Other body errors go on to the judge, where take_reply_text turns them into the empty text.
  if (reply.body_error && reply.body_error->kind == core::http::Error::Kind::out_of_memory) return no_memory();
  try {
    judge(reply);
  } catch (const std::bad_alloc&) {
    no_memory();
  }
}

}  // namespace

void judge_reply(const Run& run, core::http::Response reply, std::function<void(core::http::Response&)> judge) {
  // A body of 65,535 bytes is judged on the calling thread, one of 65,536 goes to the pool.
  if (reply.body.size() < kJudgeAtOnce) return judge_guarded(run, reply, judge);
  // Captures a copy of run, since the caller's may be gone by the time a worker gets here. It is
  // mutable because judges take the reply's body apart.
  run.workers.post_or_run(
      [run, reply = std::move(reply), judge = std::move(judge)]() mutable { judge_guarded(run, reply, judge); });
}

std::string excerpt(std::string_view text, std::size_t count) { return core::first_scalars(text, count); }

// Accepts nullptr and values that are no objects, which lets callers nest lookups and test only
// the final result.
const core::json::Value* member(const core::json::Value* object, std::string_view key, core::json::Type type) {
  if (!object || !object->is_object()) return nullptr;
  const core::json::Value* v = object->find(key);
  return v && v->type == type ? v : nullptr;
}

core::json::Value* member(core::json::Value* object, std::string_view key, core::json::Type type) {
  // Casting const away is valid because the tree was reached through a non-const pointer.
  return const_cast<core::json::Value*>(member(static_cast<const core::json::Value*>(object), key, type));
}

const core::json::Value* first_item(const core::json::Value* array, core::json::Type type) {
  if (!array || !array->is_array() || array->items.empty()) return nullptr;
  // Looks at the front item only: if it has the wrong type the answer is nullptr, even when a
  // later item would fit.
  return array->items.front().type == type ? &array->items.front() : nullptr;
}

core::json::Value* first_item(core::json::Value* array, core::json::Type type) {
  return const_cast<core::json::Value*>(first_item(static_cast<const core::json::Value*>(array), type));
}

std::optional<std::string> text_member(const core::json::Value* object, std::string_view key) {
  const core::json::Value* v = member(object, key, core::json::Type::string);
  return v ? std::optional<std::string>(v->text) : std::nullopt;
}

// Leaves the member in the document with a moved-from text, so each one should be taken only once.
std::optional<std::string> take_text_member(core::json::Value* object, std::string_view key) {
  core::json::Value* v = member(object, key, core::json::Type::string);
  return v ? std::optional<std::string>(std::move(v->text)) : std::nullopt;
}

std::string failure_detail(std::string_view text) {
  // A reply of {"error":{"message":"quota"}} gives "quota". With {"error":"quota"} the object
  // lookup fails and the raw text is quoted instead.
  if (auto doc = core::json::parse(text)) {
    if (auto message = text_member(member(&*doc, "error", core::json::Type::object), "message")) return *message;
  }
  return excerpt(text, 300);
}

std::string network_text(const core::http::Error& error) {
  return fmt::format(fmt::runtime(texts::kNetwork), error.message);
}

}  // namespace generation
