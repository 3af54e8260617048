// A 100 MiB image through read_direct_result_bytes over loopback HTTPS, beside
// `curl -o /dev/null` fetching the same body from the same server in the same
// run; then the read's peak resident memory above the idle figure.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "command/app_state.h"
#include "core/task_pool.h"
#include "delivery_download/delivery.h"
#include "delivery_download/validation.h"

extern char** environ;

namespace {

constexpr std::size_t kImageBytes = 100u << 20;
const std::string kScript = fmt::format("size={}", kImageBytes);
const std::string kRequestId = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";
const std::string kUrl = fmt::format("https://{}/functions/v1/generate", delivery_download::kDeliveryHosts[0]);

std::vector<double> ours_seconds, curl_seconds;

delivery_download::DirectRequest request() {
  return {"11111111-2222-4333-8444-555555555555", kRequestId, kUrl, kScript, "anon", 120000, false};
}

// Starts the fixture program and takes the environment it prints.
pid_t start_fixture() {
  const auto exe = std::filesystem::read_symlink("/proc/self/exe").parent_path() /
                   "../tests/fixtures/delivery/delivery-fixture";
  int out[2];
  if (pipe(out) != 0) std::abort();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  pid_t pid = 0;
  const std::string path = exe.string();
  char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
  if (posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ) != 0) {
    std::fprintf(stderr, "cannot start %s\n", path.c_str());
    std::exit(1);
  }
  close(out[1]);
  FILE* lines = fdopen(out[0], "r");
  char line[4096];
  for (int i = 0; i < 2 && std::fgets(line, sizeof line, lines); ++i) {
    std::string text = line;  // export NAME='value'
    const auto eq = text.find('=');
    const std::string name = text.substr(7, eq - 7);
    const std::string value = text.substr(eq + 2, text.rfind('\'') - eq - 2);
    setenv(name.c_str(), value.c_str(), 1);
  }
  return pid;
}

// One read, waited for.
std::expected<std::string, delivery_download::DeliveryError> read_bytes(app::AppState& state, core::TaskPools& pools) {
  std::promise<std::expected<std::string, delivery_download::DeliveryError>> answered;
  auto envelope = answered.get_future();
  delivery_download::read_direct_result_bytes(state, pools, request(), app::Channel(),
                                              [&answered](auto result) { answered.set_value(std::move(result)); });
  return envelope.get();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void BM_ReadDirectResultBytes(benchmark::State& state) {
  app::AppState app_state;
  core::TaskPools pools;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto envelope = read_bytes(app_state, pools);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (!envelope || envelope->size() < kImageBytes) state.SkipWithError("the read failed");
    benchmark::DoNotOptimize(envelope);
    state.SetIterationTime(took.count());
    ours_seconds.push_back(took.count());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kImageBytes));
}

void BM_CurlToDevNull(benchmark::State& state) {
  std::string connect_to = getenv("QUILLARO_DELIVERY_CONNECT_TO");
  connect_to = connect_to.substr(0, connect_to.find(';'));
  const std::string command = fmt::format(
      "curl -s -f -o /dev/null --connect-to {} --cacert {} -H 'Authorization: Bearer {}' -H 'apikey: anon' "
      "-H 'content-type: application/json' --data '{{\"action\":\"result\",\"deliveryFormat\":\"binary-v1\","
      "\"requestId\":\"{}\",\"waitMs\":12000}}' {}",
      connect_to,
      getenv("QUILLARO_DELIVERY_CA_FILE"), kScript, kRequestId, kUrl);
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const int rc = std::system(command.c_str());
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (rc != 0) state.SkipWithError("curl failed");
    state.SetIterationTime(took.count());
    curl_seconds.push_back(took.count());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kImageBytes));
}

std::size_t status_kib(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(key)) return std::stoul(line.substr(std::string_view(key).size()));
  }
  return 0;
}

// Peak resident memory of one read above the figure before it, as a multiple of the image.
double peak_memory_ratio() {
  app::AppState app_state;
  core::TaskPools pools;
  std::ofstream("/proc/self/clear_refs") << "5";  // restarts the peak at the current figure
  const std::size_t idle = status_kib("VmRSS:");
  auto envelope = read_bytes(app_state, pools);
  const std::size_t peak = status_kib("VmHWM:");
  if (!envelope) return -1;
  return static_cast<double>(peak - idle) * 1024.0 / static_cast<double>(kImageBytes);
}

}  // namespace

BENCHMARK(BM_ReadDirectResultBytes)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CurlToDevNull)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  const pid_t fixture = start_fixture();
  {
    // Warm-up: the server makes its body once and the shared client connects.
    app::AppState app_state;
    core::TaskPools pools;
    if (!read_bytes(app_state, pools)) {
      std::fprintf(stderr, "the warm-up read failed\n");
      kill(fixture, SIGTERM);
      return 1;
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  const double memory = peak_memory_ratio();
  const double ours = median(ours_seconds), curl = median(curl_seconds);
  std::printf("read_direct_result_bytes %.0f MiB/s, curl -o /dev/null %.0f MiB/s: throughput ratio %.2f (target >= 0.70)\n",
              100 / ours, 100 / curl, curl / ours);
  std::printf("peak resident memory of one read above idle: %.2f x the image (target <= 1.30)\n", memory);
  kill(fixture, SIGTERM);
  waitpid(fixture, nullptr, 0);
  benchmark::Shutdown();
  return 0;
}
