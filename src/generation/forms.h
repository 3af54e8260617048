// The three provider forms and the reply judging they share; internal to the module.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/http.h"
#include "core/json.h"
#include "generation/generate.h"

namespace generation {

// What every form starts from.
struct Prepared {
  std::string base_url;  // trimmed, without trailing "/"
  std::string model;     // trimmed
  std::chrono::steady_clock::time_point start;
};

Prepared prepare(const GenerateRequest& request, const Env& env);
std::uint64_t elapsed_ms(const Prepared& p, const Env& env);

// One running form: what it sends through, where its CPU work goes, and its answer.
struct Run {
  core::http::Client http;
  core::TaskPool& workers;
  Env env;
  Prepared prepared;
  Completion done;

  // Answers with a result, its elapsed time measured now.
  void finish(GenerateResult result) const;
  void fail(std::string command_error) const { done(std::unexpected(std::move(command_error))); }
};

void run_gemini(command::AppState& state, GenerateRequest request, Run run);
void run_openai(GenerateRequest request, Run run);
void run_flux(GenerateRequest request, Run run);

// "1024x1536" for portrait ratios, "1536x1024" for landscape ones, else "1024x1024";
// substring tests on the text as given.
std::string size_for_aspect_ratio(const std::optional<std::string>& aspect_ratio);
// Opens the JSON body of an images/generations request: model, prompt and n of 1.
void begin_generations_body(core::json::Writer& w, const std::string& model, const std::string& prompt);
// "Bearer " and the key trimmed, for the OpenAI-style and FLUX forms.
core::http::Header bearer_trimmed(const std::string& api_key);

// Whether `text` contains one of `words` (a list of string views).
template <class Words>
bool contains_any(std::string_view text, const Words& words) {
  for (std::string_view w : words) {
    if (text.find(w) != std::string_view::npos) return true;
  }
  return false;
}

// Reply reading shared by the forms --------------------------------------------

// The body as text by its charset, taken out of the response: a valid UTF-8 body (the
// usual reply) is moved, not copied. The empty text when it could not be read.
std::string take_reply_text(core::http::Response& response);
// The first `count` characters.
std::string excerpt(std::string_view text, std::size_t count);
// `error.message` of a JSON reply, else an excerpt of 300 characters.
std::string failure_detail(std::string_view text);
// A member of an object value with the wanted type, else nullptr.
const core::json::Value* member(const core::json::Value* object, std::string_view key, core::json::Type type);
core::json::Value* member(core::json::Value* object, std::string_view key, core::json::Type type);
const core::json::Value* first_item(const core::json::Value* array, core::json::Type type);
core::json::Value* first_item(core::json::Value* array, core::json::Type type);
std::optional<std::string> text_member(const core::json::Value* object, std::string_view key);
// The same, moved out of a document that is about to go: image texts are not copied.
std::optional<std::string> take_text_member(core::json::Value* object, std::string_view key);

// The document of a 200 reply, read from the body as it came when it is to be read as
// UTF-8 (no other charset, no byte-order mark): the reader refuses every sequence that
// is not UTF-8, so a body that parses needs no pass of its own to check it. Otherwise
// nothing, the body left as it was: the caller decodes it and reads it as usual.
std::optional<core::json::Value> parse_as_sent(core::http::Response& reply);

// The judging of a final reply, apart from any I/O. The text is taken: the image text
// in the result is the reply's own buffer.
GenerateResult judge_gemini(long status, std::string text);
// The same for the document of a 200 reply that has parsed.
GenerateResult judge_gemini_document(core::json::Value document);
// A 200 reply of the OpenAI-style form: the image, or the command error.
std::expected<GeneratedImage, std::string> openai_image(std::string text);
std::expected<GeneratedImage, std::string> openai_image_from(core::json::Value document);
// A 200 reply of the FLUX form: the image URL, or the command error.
std::expected<std::string, std::string> flux_image_url(std::string_view text);

std::string network_text(const core::http::Error& error);

// Judges a reply: a small one at once on the engine thread (it costs less than the hop
// to a worker and back), a large one on a worker. Answered with the out-of-memory text
// instead when the body could not be held or an allocation fails on the way: a reply
// too large for the memory left.
void judge_reply(const Run& run, core::http::Response reply, std::function<void(core::http::Response&)> judge);

}  // namespace generation
