// generate_image through the real command table, answered by a server that sends one
// prebuilt Gemini-style reply from one buffer, side by side with libcurl on a reused
// handle fetching the same reply for the same request in the same process (the floor:
// its buffer reserved at the announced length). With a 6 MiB image in the reply (an
// 8 MiB body) and with a 1 x 1 one (the round trip itself). The generation's answer is
// the JSON text the page receives, checked for the image; curl's body is checked for
// its length. Then the time from cancel_generation to the answer of a waiting generation,
// and the peak memory of one generation whose reply is 200 MB, measured in a fresh
// process (this program again) against the server here: from the call to its answer.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <random>
#include <thread>
#include <vector>

#include "app/app_state_builder.h"
#include "app/command_table.h"
#include "core/base64.h"
#include "curl_floor.h"
#include "files_peak_memory.h"
#include "gateway/gateway.h"
#include "generation/generate.h"
#include "platform/fake.h"
#include "run_figures.h"
#include "static_reply_server.h"

namespace {

using namespace std::chrono_literals;

constexpr std::int64_t kLargeImage = 6 << 20;
constexpr std::int64_t kSmallImage = 0;           // the 1 x 1 PNG
constexpr std::int64_t kHugeImage = 150'000'000;  // a 200 MB reply
constexpr const char* kServerVariable = "QUILLARO_BENCH_GENERATION_SERVER";

// The image text of a reply: a 1 x 1 PNG, or that many bytes of a PNG-headed noise.
const std::string& image_base64(std::int64_t bytes) {
  static std::map<std::int64_t, std::string> images;
  auto [it, added] = images.try_emplace(bytes);
  if (added && bytes == kSmallImage) it->second = fixture::kPngBase64;
  if (added && bytes != kSmallImage) {
    std::string raw(static_cast<std::size_t>(bytes), '\0');
    std::mt19937_64 rng(7);
    for (std::size_t i = 0; i + 8 <= raw.size(); i += 8) {
      const std::uint64_t word = rng();
      std::memcpy(raw.data() + i, &word, 8);
    }
    raw.replace(0, 8, "\x89PNG\r\n\x1a\n");
    it->second = core::encode_base64(raw);
  }
  return it->second;
}

const std::string& reply_for(std::int64_t bytes) {
  static std::map<std::int64_t, std::string> replies;
  auto [it, added] = replies.try_emplace(bytes);
  if (added) {
    it->second = bench_support::http_response(
        R"({"candidates":[{"content":{"role":"model","parts":[{"text":"Here it is."},{"inlineData":{"mimeType":"image/png","data":")" +
        image_base64(bytes) +
        R"("}}]},"finishReason":"STOP","index":0}],"usageMetadata":{"promptTokenCount":12,"candidatesTokenCount":1290,)"
        R"("totalTokenCount":1302},"modelVersion":"gemini-3-pro-image","responseId":"bench-1"})");
  }
  return it->second;
}

bench_support::StaticReplyServer& server() {
  static bench_support::StaticReplyServer s(&reply_for(kSmallImage));
  return s;
}

struct Program {
  std::unique_ptr<command::AppState> state = app::build_app_state();
  core::TaskPools pools;
  platform::FakeDialogs dialogs;
  platform::FakeDesktop desktop;
  platform::Services services{dialogs, desktop, std::filesystem::temp_directory_path()};
};

Program& program() {
  static Program p;
  return p;
}

// The server here, or in a process measuring its peak, the one its parent runs.
std::string base_url() {
  if (const char* url = std::getenv(kServerVariable)) return url;
  return server().base_url();
}

std::string arguments() {
  return R"({"request":{"baseUrl":")" + base_url() +
         R"(","apiKey":"sk-bench","model":"gemini-3-pro-image","prompt":"a lighthouse at dusk","aspectRatio":"16:9"}})";
}

// One call as the shell makes it: the argument object in, the reply text out.
command::Reply call_generate_image() {
  Program& p = program();
  command::Call c;
  c.command = "generate_image";
  c.payload = *core::json::parse(arguments());
  std::promise<command::Reply> answered;
  auto reply = answered.get_future();
  c.respond = [&answered](command::Reply r) { answered.set_value(std::move(r)); };
  app::command_table().dispatch(command::Runtime{*p.state, p.services, p.pools}, std::move(c));
  return reply.get();
}

void BM_GenerateImage(benchmark::State& s) {
  server().answer(&reply_for(s.range(0)));
  const std::string& image = image_base64(s.range(0));
  const std::string expected_start =
      R"({"ok":true,"cancelled":false,"images":[{"mimeType":"image/png","base64":")" + image;
  for (auto _ : s) {
    const command::Reply reply = call_generate_image();
    s.PauseTiming();
    const bool answered = reply.kind == command::Reply::Kind::json && reply.body.starts_with(expected_start);
    s.ResumeTiming();
    if (!answered) {
      s.SkipWithError("the generation did not answer with the image");
      break;
    }
  }
}

// libcurl as a program that needs only the reply would use it: one handle, its connection
// kept, the body into a buffer of the announced length.
struct CurlFetch {
  CURL* easy = curl_easy_init();
  curl_slist* headers = nullptr;
  std::string request_body;
  bench_support::CurlBody body;

  CurlFetch() {
    headers = curl_slist_append(headers, "Authorization: Bearer sk-bench");
    headers = curl_slist_append(headers, "Content-Type: application/json");
    headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy, CURLOPT_URL,
                     (server().base_url() + "/v1beta/models/gemini-3-pro-image:generateContent").c_str());
    body.attach(easy);
  }
  ~CurlFetch() {
    curl_easy_cleanup(easy);
    curl_slist_free_all(headers);
  }

  std::size_t fetch() {
    body.clear();
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request_body.data());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request_body.size()));
    long status = 0;
    if (curl_easy_perform(easy) != CURLE_OK) return 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    return status == 200 ? body.body.size() : 0;
  }
};

void BM_LibcurlReusedHandle(benchmark::State& s) {
  static CurlFetch curl;
  server().answer(&reply_for(s.range(0)));
  if (curl.request_body.empty()) {
    call_generate_image();  // the request the generation sends, taken from the server
    curl.request_body = server().last_body();
  }
  const std::string& reply = reply_for(s.range(0));
  const std::size_t body_length = reply.size() - (reply.find("\r\n\r\n") + 4);
  for (auto _ : s) {
    if (curl.fetch() != body_length) {
      s.SkipWithError("curl did not fetch the reply");
      break;
    }
  }
}

void BM_CancelLatency(benchmark::State& s) {
  fixture::Gateway gateway;
  auto state = app::build_app_state();
  core::TaskPools pools;
  generation::GenerateRequest request;
  request.base_url = gateway.base_url();
  request.api_key = "sk-bench";
  request.model = "gemini-3-pro-image";
  request.prompt = "a lighthouse at dusk";
  std::vector<double> latencies_ms;
  for (auto _ : s) {
    gateway.script(fixture::Reply::json(200, "{}").delayed(1s));
    auto answer = std::async(std::launch::async, [&] {
      std::promise<generation::GenerationAnswer> answered;
      auto outcome = answered.get_future();
      generation::generate_image(*state, pools.workers, request,
                                 [&answered](generation::GenerationAnswer o) { answered.set_value(std::move(o)); });
      return outcome.get();
    });
    while (gateway.requests().size() < latencies_ms.size() + 1) std::this_thread::sleep_for(1ms);
    const auto start = std::chrono::steady_clock::now();
    generation::cancel_generation(*state);
    auto result = answer.get();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (!result || !result->cancelled) s.SkipWithError("not cancelled");
    s.SetIterationTime(took.count());
    latencies_ms.push_back(took.count() * 1000);
  }
  const auto spread = bench_support::spread(latencies_ms);
  s.counters["median_ms"] = spread.median;
  s.counters["max_ms"] = spread.max;
}

// The peak above the figure just before the call, as a multiple of the reply's size.
double huge_reply_peak() {
  const std::string& reply = reply_for(kHugeImage);
  server().answer(&reply);
  setenv(kServerVariable, server().base_url().c_str(), 1);
  const double peak = bench_support::peak_growth_bytes("huge_reply");
  unsetenv(kServerVariable);
  return peak / static_cast<double>(reply.size());
}

}  // namespace

BENCHMARK(BM_GenerateImage)
    ->Arg(kLargeImage)
    ->Iterations(20)
    ->Repetitions(7)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_LibcurlReusedHandle)
    ->Arg(kLargeImage)
    ->Iterations(20)
    ->Repetitions(7)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_GenerateImage)
    ->Arg(kSmallImage)
    ->Iterations(2000)
    ->Repetitions(7)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK(BM_LibcurlReusedHandle)
    ->Arg(kSmallImage)
    ->Iterations(2000)
    ->Repetitions(7)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK(BM_CancelLatency)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

int main(int argc, char** argv) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  if (bench_support::run_peak_child(argc, argv, {{"huge_reply", [] {
                                                    program();  // the engine, its threads and the table in place
                                                    bench_support::measure_from_here();
                                                    const command::Reply reply = call_generate_image();
                                                    if (!reply.body.starts_with(R"({"ok":true,)")) std::abort();
                                                  }}})) {
    return 0;
  }
  if (!bench_support::run_benchmarks(argc, argv)) return 1;
  using bench_support::print_ratio;
  const std::string large = "/" + std::to_string(kLargeImage), small = "/" + std::to_string(kSmallImage);
  print_ratio("generation with a 6 MiB image", "BM_GenerateImage" + large, "BM_LibcurlReusedHandle" + large, "libcurl",
              "ms", 1.5);
  print_ratio("generation round trip, 1 x 1 image", "BM_GenerateImage" + small, "BM_LibcurlReusedHandle" + small,
              "libcurl", "us", 1.5);
  double peaks[3];
  for (double& peak : peaks) peak = huge_reply_peak();
  const auto peak = bench_support::spread({peaks, peaks + 3});
  std::printf(
      "peak memory of one generation with a 200 MB reply, above the figure before the call: %.3f (%.3f..%.3f) x "
      "the reply, 3 runs (target <= 2.00)%s\n",
      peak.median, peak.min, peak.max, peak.median <= 2.0 ? "" : "  MISSED");
  benchmark::Shutdown();
  return 0;
}
