// What the generation tests share: a scripted gateway, a real state, and an Env
// whose waits are recorded instead of slept.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include "app/app_state_builder.h"
#include "core/json.h"
#include "gateway/gateway.h"
#include "generation/generate.h"
#include "support/http_wait.h"

namespace generation::testing {

using namespace std::chrono_literals;
using fixture::Reply;

struct GatewayTest : ::testing::Test {
  fixture::Gateway gateway;
  std::unique_ptr<command::AppState> state = app::build_app_state();
  core::TaskPools pools{2};
  std::mutex waits_mutex;
  std::vector<std::chrono::milliseconds> waits;
  // Retry waits are recorded and last no time on the engine's timer.
  Env env{[] { return std::chrono::steady_clock::now(); },
          [this](std::chrono::milliseconds d) {
            std::lock_guard lock(waits_mutex);
            waits.push_back(d);
            return std::chrono::milliseconds(0);
          }};

  GenerateRequest request(std::string model, std::string prompt = "a red fox") {
    GenerateRequest r;
    r.base_url = gateway.base_url();
    r.api_key = "sk-test";
    r.model = std::move(model);
    r.prompt = std::move(prompt);
    return r;
  }

  GenerationAnswer run(const GenerateRequest& r, const Env& with) {
    return test_support::wait_for_answer<GenerationAnswer>(
        [&](Completion done) { generate_image(*state, pools.workers, r, std::move(done), with); });
  }
  GenerationAnswer run(const GenerateRequest& r) { return run(r, env); }

  // The JSON body of the n-th request, written canonically.
  std::string sent_json(std::size_t n = 0) {
    const auto requests = gateway.requests();
    if (n >= requests.size() || !requests[n].json) return "<no JSON body>";
    return core::json::write(core::json::canonical(*requests[n].json));
  }

  bool slot_empty() {
    return state->generation_cancel.with([](const command::CancelFlag& f) { return f == nullptr; });
  }
};

inline std::string canonical(std::string_view json_text) {
  auto doc = core::json::parse(json_text);
  return doc ? core::json::write(core::json::canonical(*doc)) : "<invalid: " + std::string(json_text) + ">";
}

}  // namespace generation::testing
