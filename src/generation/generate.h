// Image generation: the provider form chosen by the model name, run against the
// gateway through the shared HTTP client.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "command/app_state.h"
#include "generation/records.h"

namespace generation {

enum class Provider : std::uint8_t { gemini, openai, flux };

// By the trimmed model text: "gpt-image" or "chatgpt-image" first, then "flux-",
// case-sensitive; everything else is Gemini-style.
Provider choose_provider(std::string_view model);

// The clock and the waits between retries, replaceable so tests need not wait.
struct Env {
  std::function<std::chrono::steady_clock::time_point()> now;
  // Waits `duration` unless `cancel` is set first; false when it was.
  std::function<bool(std::chrono::milliseconds duration, const std::atomic<bool>& cancel)> wait;

  static Env real();
};

// How often the cancellation watcher looks at the flag.
inline constexpr std::chrono::milliseconds kWatchInterval{200};

// The result, or the text of a command error.
using Outcome = std::expected<GenerateResult, std::string>;

Outcome generate_image(app::AppState& state, const GenerateRequest& request, const Env& env = Env::real());

// Sets the running Gemini-style generation's flag, if there is one.
void cancel_generation(app::AppState& state);

}  // namespace generation
