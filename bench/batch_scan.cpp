// batch_scan over roots of 250 to 2,000 items of six photos each: the time per item
// stays flat as the root grows (linear growth).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include <fmt/format.h>

#include "batch/scan.h"

namespace {

namespace fs = std::filesystem;

// The process id gives each run a tree of its own, so two runs at once do not share folders; main
// removes it at the end.
const fs::path kBase = fs::temp_directory_path() / fmt::format("bench-batch-scan-{}", ::getpid());

// A root of `items` item folders, each with six photos and a model photo folder,
// beside one shared folder.
std::string root_of(int items) {
  const fs::path root = kBase / std::to_string(items);
  // The library may call a benchmark function several times while it settles the iteration count;
  // the tree is built on the first call and reused after that.
  if (fs::exists(root)) return root.string();
  fs::create_directories(root / "_共用模特");
  for (int s = 1; s <= 3; ++s) std::ofstream(root / "_共用模特" / fmt::format("s{}.jpg", s));
  for (int i = 0; i < items; ++i) {
    const fs::path item = root / fmt::format("物品-{}", i);
    fs::create_directories(item / "物品照片");
    fs::create_directories(item / "模特照片");
    // Photos 1 to 4 go to the first folder, 5 and 6 to the second; the temporary stream leaves an
    // empty file.
    for (int p = 1; p <= 6; ++p) std::ofstream(item / (p <= 4 ? "物品照片" : "模特照片") / fmt::format("{}.jpg", p));
  }
  return root.string();
}

void BM_BatchScan(benchmark::State& s) {
  const int items = static_cast<int>(s.range(0));
  const std::string root = root_of(items);
  for (auto _ : s) {
    auto result = batch::batch_scan(root, std::nullopt);
    // The shared folder must not count as an item, so the result has to hold exactly `items`
    // entries.
    if (!result || result->skus.size() != static_cast<std::size_t>(items)) s.SkipWithError("scan failed");
    benchmark::DoNotOptimize(result);
  }
  s.SetComplexityN(items);
  // Items times iterations over time, inverted, gives seconds per item: 1,000 items, 10 iterations
  // in 0.02 s is 2e-6.
  s.counters["us_per_item"] = benchmark::Counter(
      static_cast<double>(items), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BatchScan)
    ->Arg(250)
    ->Arg(500)
    ->Arg(1000)
    ->Arg(2000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

class Collector : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      // Complexity adds fitted aggregate rows that stand for no single size; only plain runs have
      // an argument to parse.
      if (run.run_type == Run::RT_Iteration)
        per_item[std::stoi(run.run_name.args)] = run.GetAdjustedRealTime() / std::stoi(run.run_name.args);
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<int, double> per_item;  // milliseconds per item, by size
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  // A benchmark filter can leave sizes out; without the 250 entry, operator[] below would insert a
  // zero and divide by it.
  if (collector.per_item.count(250) && collector.per_item.count(2000)) {
    for (const auto& [items, ms] : collector.per_item) {
      fmt::print("{:>5} items: {:.1f} us per item, {:.2f} x the per-item time at 250\n", items, ms * 1000,
                 ms / collector.per_item[250]);
    }
  }
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(kBase, ec);
}
