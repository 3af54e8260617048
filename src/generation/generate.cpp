#include "generation/generate.h"

#include <thread>

#include <fmt/format.h>

#include "core/charset.h"
#include "core/text.h"
#include "generation/forms.h"
#include "generation/provider_errors.h"

namespace generation {

Provider choose_provider(std::string_view model) {
  const std::string trimmed = core::trim_unicode(model);
  if (trimmed.starts_with("gpt-image") || trimmed.starts_with("chatgpt-image")) return Provider::openai;
  if (trimmed.starts_with("flux-")) return Provider::flux;
  return Provider::gemini;
}

Env Env::real() {
  return Env{
      [] { return std::chrono::steady_clock::now(); },
      [](std::chrono::milliseconds duration, const std::atomic<bool>& cancel) {
        // The watcher: looks at once, then after every interval, until the wait is over.
        const auto end = std::chrono::steady_clock::now() + duration;
        for (;;) {
          if (cancel.load()) return false;
          const auto now = std::chrono::steady_clock::now();
          if (now >= end) return true;
          std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(kWatchInterval, end - now));
        }
      },
  };
}

Prepared prepare(const GenerateRequest& request, const Env& env) {
  std::string base = core::trim_unicode(request.base_url);
  while (base.ends_with('/')) base.pop_back();
  return Prepared{std::move(base), core::trim_unicode(request.model), env.now()};
}

std::uint64_t elapsed_ms(const Prepared& p, const Env& env) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(env.now() - p.start).count();
  return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

Outcome generate_image(app::AppState& state, const GenerateRequest& request, const Env& env) {
  if (!state.http) return std::unexpected(std::string("failed to build http client"));
  const Prepared p = prepare(request, env);
  switch (choose_provider(request.model)) {
    case Provider::openai:
      return run_openai(*state.http, request, p, env);
    case Provider::flux:
      return run_flux(*state.http, request, p, env);
    case Provider::gemini:
      break;
  }
  return run_gemini(state, request, p, env);
}

void cancel_generation(app::AppState& state) {
  state.generation_cancel.with([](app::CancelFlag& slot) {
    if (slot) slot->store(true);
  });
}

// Reply reading -------------------------------------------------------------------

std::string reply_text(const core::http::Response& response) {
  if (response.body_error) return {};
  const std::string* type = response.header("content-type");
  return core::decode_text(response.body, type ? std::optional<std::string_view>(*type) : std::nullopt);
}

std::string excerpt(std::string_view text, std::size_t count) { return core::first_scalars(text, count); }

const core::json::Value* member(const core::json::Value* object, std::string_view key, core::json::Type type) {
  if (!object || !object->is_object()) return nullptr;
  const core::json::Value* v = object->find(key);
  return v && v->type == type ? v : nullptr;
}

const core::json::Value* first_item(const core::json::Value* array, core::json::Type type) {
  if (!array || !array->is_array() || array->items.empty()) return nullptr;
  return array->items.front().type == type ? &array->items.front() : nullptr;
}

std::optional<std::string> text_member(const core::json::Value* object, std::string_view key) {
  const core::json::Value* v = member(object, key, core::json::Type::string);
  return v ? std::optional<std::string>(v->text) : std::nullopt;
}

std::string failure_detail(std::string_view text) {
  if (auto doc = core::json::parse(text)) {
    if (auto message = text_member(member(&*doc, "error", core::json::Type::object), "message")) return *message;
  }
  return excerpt(text, 300);
}

std::string network_text(const core::http::Error& error) {
  return fmt::format(fmt::runtime(texts::kNetwork), error.message);
}

void parse_replies_for_fuzzing(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (std::string_view type : {"application/json", "application/json; charset=gbk", "text/plain; charset=utf-16"}) {
    const std::string text = core::decode_text(bytes, type);
    for (long status : {200L, 400L, 503L}) (void)judge_gemini(status, text);
    (void)openai_image(text);
    (void)flux_image_url(text);
    (void)classify_provider_error(failure_detail(text));
  }
}

}  // namespace generation
