// One Gemini-style generation against the scripted gateway, side by side with the
// curl command line sending the same request; and the time from cancel_generation
// to the answer of a generation that is waiting for its reply.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <thread>
#include <vector>

#include "app/app_state_builder.h"
#include "gateway/gateway.h"
#include "generation/generate.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

generation::GenerateRequest request_for(const fixture::Gateway& gateway) {
  generation::GenerateRequest r;
  r.base_url = gateway.base_url();
  r.api_key = "sk-bench";
  r.model = "gemini-3-pro-image";
  r.prompt = "a lighthouse at dusk";
  r.aspect_ratio = "16:9";
  return r;
}

// One generation, waited for: it runs on the engine and answers on a worker.
generation::Outcome generate(app::AppState& state, core::TaskPools& pools, const generation::GenerateRequest& request) {
  std::promise<generation::Outcome> answered;
  auto outcome = answered.get_future();
  generation::generate_image(state, pools.workers, request,
                             [&answered](generation::Outcome o) { answered.set_value(std::move(o)); });
  return outcome.get();
}

void BM_GenerateImage(benchmark::State& s) {
  fixture::Gateway gateway;
  auto state = std::move(*app::build_app_state());
  core::TaskPools pools;
  const auto request = request_for(gateway);
  for (auto _ : s) {
    auto result = generate(*state, pools, request);
    if (!result || !result->ok) s.SkipWithError("generation failed");
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_GenerateImage)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The baseline: the curl program sending the body the generation sends.
void BM_CurlCommandLine(benchmark::State& s) {
  fixture::Gateway gateway;
  const std::string body_file = "/tmp/bench_generation_body.json";
  std::ofstream(body_file) << R"({"contents":[{"role":"user","parts":[{"text":"a lighthouse at dusk"}]}],)"
                              R"("generationConfig":{"responseModalities":["IMAGE"],"imageConfig":{"aspectRatio":"16:9"}}})";
  const std::string url = gateway.base_url() + "/v1beta/models/gemini-3-pro-image:generateContent";
  std::vector<std::string> args = {"curl", "-s", "-o", "/dev/null", "-X", "POST", "-H", "Authorization: Bearer sk-bench",
                                   "-H", "Content-Type: application/json", "--data-binary", "@" + body_file, url};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto _ : s) {
    pid_t pid = 0;
    if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0) {
      s.SkipWithError("curl not found");
      break;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) s.SkipWithError("curl failed");
  }
}
BENCHMARK(BM_CurlCommandLine)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_CancelLatency(benchmark::State& s) {
  fixture::Gateway gateway;
  auto state = std::move(*app::build_app_state());
  core::TaskPools pools;
  const auto request = request_for(gateway);
  std::vector<double> latencies_ms;
  for (auto _ : s) {
    gateway.script(fixture::Reply::json(200, "{}").delayed(1s));
    auto answer = std::async(std::launch::async, [&] { return generate(*state, pools, request); });
    while (gateway.requests().size() < latencies_ms.size() + 1) std::this_thread::sleep_for(1ms);
    const auto start = std::chrono::steady_clock::now();
    generation::cancel_generation(*state);
    auto result = answer.get();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (!result || !result->cancelled) s.SkipWithError("not cancelled");
    s.SetIterationTime(took.count());
    latencies_ms.push_back(took.count() * 1000);
  }
  std::sort(latencies_ms.begin(), latencies_ms.end());
  if (!latencies_ms.empty()) {
    s.counters["median_ms"] = latencies_ms[latencies_ms.size() / 2];
    s.counters["max_ms"] = latencies_ms.back();
  }
}
BENCHMARK(BM_CancelLatency)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
