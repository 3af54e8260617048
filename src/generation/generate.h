// Image generation: the provider form chosen by the model name, run against the
// gateway through the shared HTTP client as a state machine on its engine.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "command/app_state.h"
#include "core/task_pool.h"
#include "generation/records.h"

namespace generation {

enum class Provider : std::uint8_t { gemini, openai, flux };

// By the trimmed model text: "gpt-image" or "chatgpt-image" first, then "flux-",
// case-sensitive; everything else is Gemini-style.
Provider choose_provider(std::string_view model);

// The clock and the length of the waits between retries, replaceable so tests need not wait.
struct Env {
  std::function<std::chrono::steady_clock::time_point()> now;
  // How long a retry wait of `duration` lasts on the engine's timer.
  std::function<std::chrono::milliseconds(std::chrono::milliseconds duration)> wait_time;

  static Env real();
};

// The generation's result, or the text of a command error.
using GenerationAnswer = std::expected<GenerateResult, std::string>;
// Called once with the answer, on the engine thread or a worker of the pool.
using Completion = std::function<void(GenerationAnswer)>;

// Starts the generation and returns; no thread waits while it runs. Work that costs
// CPU (judging a reply, base64 of an image) runs on `workers`.
void generate_image(command::AppState& state, core::TaskPool& workers, GenerateRequest request, Completion done,
                    const Env& env = Env::real());

// Sets the running Gemini-style generation's flag, if there is one, and has the
// engine look at it at once.
void cancel_generation(command::AppState& state);

}  // namespace generation
