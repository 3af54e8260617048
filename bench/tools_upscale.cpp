// Upscaling around a fake upscaler that exits at once, beside the same program
// spawned directly plus the base64 work; and the time from cancel_upscale to the
// cancelled run's answer.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <random>
#include <thread>

#include <fmt/format.h>

#include "core/base64.h"
#include "core/child_process.h"
#include "tools/upscale.h"

namespace {

namespace fs = std::filesystem;

// Times the whole upscale call and, separately, the process and base64 work it can't avoid, then
// the delay of a cancel. All of them share one Bench, a temporary folder laid out like the app's
// resources with a fake program in the upscaler's place. Google Benchmark runs the registered
// functions first; main then measures the three parts again in alternation and checks the call
// against a budget made from the other two. Collector carries the framework's results over to
// main.
constexpr std::size_t kImageBytes = 4 * 1024 * 1024;

struct Bench {
  fs::path root = fs::temp_directory_path() / fmt::format("bench-tools-upscale-{}", ::getpid());
  fs::path runtime = root / "app" / "upscale-runtime";
  tools::ToolsEnv env;
  command::AppState state;
  std::string image;
  std::string image_base64;

  Bench() {
    // Clears what an earlier process with the same id may have left; copy_file below throws if its
    // target already exists.
    fs::remove_all(root);
    fs::create_directories(runtime / "models");
    fs::create_directories(root / "tmp");
    fs::copy_file(QUILLARO_FAKE_IMAGE_TOOL, runtime / "realesrgan-ncnn-vulkan");
    // One byte is enough for each model file, since the program that is started is a fake.
    for (const char* f : {"realesrgan-x4plus.param", "realesrgan-x4plus.bin"})
      std::ofstream(runtime / "models" / f) << "m";
    env.resource_dir = root / "app";
    env.temp_dir = root / "tmp";
    image.assign(kImageBytes, '\0');
    std::mt19937 random(7);
    std::generate(image.begin(), image.end(), [&] { return static_cast<char>(random()); });
    image_base64 = core::encode_base64(image);
  }
  ~Bench() { fs::remove_all(root); }
};

// Built on the first call and shared from then on. Initialization of a local static is
// thread-safe, which matters because the cancel benchmark also calls this from a second thread.
Bench& bench() {
  static Bench b;
  return b;
}

bool upscale_once() {
  // Static, so the 5,592,408 base64 characters are put into a request once and not on every timed
  // call.
  static const tools::UpscaleRequest request{"image/png", bench().image_base64, {}, {}, {}, {}};
  auto result = tools::upscale_image(bench().state, bench().env, request);
  return result && result->ok;
}

void BM_UpscaleImage(benchmark::State& s) {
  for (auto _ : s) {
    if (!upscale_once()) s.SkipWithError("upscale failed");
  }
}

// The same program spawned by hand with the same arguments: write its input,
// start it, wait, read its output, remove the files.
bool direct_spawn_once() {
  static const fs::path dir = [] {
    fs::create_directories(bench().root / "tmp" / "direct");
    return bench().root / "tmp" / "direct";
  }();
  // The paths and arguments never change, so they are built once and only the file work and the
  // process are repeated.
  static const core::SpawnRequest spawn{
      bench().runtime / "realesrgan-ncnn-vulkan",
      {"-i", (dir / "input.png").string(), "-o", (dir / "output.png").string(), "-n", "realesrgan-x4plus", "-s", "4",
       "-m", (bench().runtime / "models").string(), "-f", "png"},
      bench().runtime,
      core::Redirect::null_device(),
      core::Redirect::file(dir / "stderr.txt")};
  // The temporary stream closes at the end of this statement, so the input is fully on disk before
  // the child starts.
  std::ofstream(dir / "input.png", std::ios::binary) << bench().image;
  auto child = core::ChildProcess::spawn(spawn);
  // A child that can't be started, or whose wait gives no exit code, counts as a failure, the same
  // as a non-zero exit.
  const bool ok = child && (*child)->wait().value_or(-1) == 0;
  std::ifstream output(dir / "output.png", std::ios::binary);
  std::string png((std::istreambuf_iterator<char>(output)), std::istreambuf_iterator<char>());
  benchmark::DoNotOptimize(png);
  // Clears the folder so that no round can read the output of the one before; a file that is
  // missing is no error for fs::remove.
  for (const char* f : {"input.png", "output.png", "stderr.txt"}) fs::remove(dir / f);
  return ok;
}

void BM_DirectSpawn(benchmark::State& s) {
  for (auto _ : s) {
    if (!direct_spawn_once()) s.SkipWithError("spawn failed");
  }
}

// The codec work of one upscale: decoding the 4 MiB input and encoding a small output.
// DoNotOptimize keeps the compiler from dropping results that nobody reads.
void base64_once() {
  auto bytes = core::decode_base64(bench().image_base64);
  benchmark::DoNotOptimize(bytes);
  benchmark::DoNotOptimize(core::encode_base64("a small png of a few bytes"));
}

void BM_Base64Work(benchmark::State& s) {
  for (auto _ : s) base64_once();
}

// The three measured in turn, round after round, so that a change of load on the
// machine touches all of them alike: medians in milliseconds.
struct Interleaved {
  double upscale = 0;
  double direct = 0;
  double base64 = 0;
};

Interleaved interleaved(int rounds) {
  std::vector<double> up, direct, b64;
  auto time = [](auto&& fn) {
    const auto start = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  };
  for (int i = 0; i < rounds; ++i) {
    up.push_back(time(upscale_once));
    direct.push_back(time(direct_spawn_once));
    b64.push_back(time(base64_once));
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    // Takes the upper of the two middle values for an even count: of 200 rounds, the 101st
    // smallest. Needs at least one round.
    return v[v.size() / 2];
  };
  return {median(up), median(direct), median(b64)};
}

// Manual time: from cancel_upscale to the cancelled run's answer.
void BM_CancelLatency(benchmark::State& s) {
  tools::UpscaleRequest request{"image/png", core::encode_base64("fake:\nhang\n"), {}, {}, {}, {}};
  for (auto _ : s) {
    auto answer =
        std::async(std::launch::async, [&] { return tools::upscale_image(bench().state, bench().env, request); });
    // The run is on another thread, so wait until it has stored its process in the shared state;
    // before that there is no process for the cancel to act on.
    while (!bench().state.upscale_process.with([](const auto& h) { return h != nullptr; })) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Let the run settle into its watch.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto start = std::chrono::steady_clock::now();
    tools::cancel_upscale(bench().state);
    auto result = answer.get();
    const auto end = std::chrono::steady_clock::now();
    // A run that ended in some other way says nothing about cancelling, so its time must not pass
    // as a latency.
    if (!result || !result->cancelled) s.SkipWithError("not cancelled");
    s.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
}

BENCHMARK(BM_UpscaleImage)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_DirectSpawn)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Base64Work)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);
// One cancel per repetition, so the median is taken over 20 single cancels and not over averages.
BENCHMARK(BM_CancelLatency)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(20)
    ->ReportAggregatesOnly(true);

// Keeps each benchmark's median time per iteration.
class Collector : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      const std::string& name = run.run_name.function_name;
      // Mean and deviation rows are passed over. A plain iteration row is kept until a median row
      // for the same name replaces it. The time comes in the benchmark's own unit, which is
      // milliseconds only because each registration above asks for it.
      if (run.run_type == Run::RT_Iteration || run.aggregate_name == "median") times[name] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;  // milliseconds
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  auto& t = collector.times;
  // A command-line filter may have left this benchmark out; then the 200 rounds are skipped too.
  if (t.count("BM_UpscaleImage")) {
    const Interleaved m = interleaved(200);
    // With a direct spawn of 10 ms and base64 work of 8 ms the budget is 23 ms, so an upscale of
    // 20.7 ms gives 0.90 and meets the target.
    const double budget = 1.5 * m.direct + m.base64;
    fmt::print("interleaved medians of 200 rounds: upscale_image {:.2f} ms, direct spawn {:.2f} ms, base64 {:.2f} ms\n",
               m.upscale, m.direct, m.base64);
    fmt::print("upscale_image / (1.5 x direct spawn + base64 work) = {:.2f} / {:.2f} ms = {:.2f} (target <= 1)\n",
               m.upscale, budget, m.upscale / budget);
  }
  if (t.count("BM_CancelLatency")) {
    fmt::print("cancel latency median over 20 = {:.1f} ms, ratio to 350 ms = {:.3f} (target <= 1)\n",
               t["BM_CancelLatency"], t["BM_CancelLatency"] / 350.0);
  }
  benchmark::Shutdown();
}
