// Sorting 100,000 file names in natural order, side by side with std::sort on strcmp.
// The stable sort is the one the image listing uses.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/natural_compare.h"

namespace {

// Names the way a photo folder holds them: shared folder prefix, a few stems,
// numbers of varying width, mixed case and extensions.
const std::vector<std::string>& file_names() {
  static const std::vector<std::string> names = [] {
    const char* stems[] = {"IMG_", "img_", "DSC", "photo ", "Screenshot 2026-", "scan-", "export_v"};
    const char* extensions[] = {".jpg", ".JPG", ".png", ".webp", ".jpeg"};
    std::mt19937 rng(7);
    std::vector<std::string> out;
    out.reserve(100'000);
    for (int i = 0; i < 100'000; ++i) {
      std::string name = "/home/user/Pictures/album";
      name.append(std::to_string(rng() % 20)).append("/").append(stems[rng() % std::size(stems)]);
      name.append(std::to_string(rng() % 100'000));
      if (rng() % 4 == 0) name.append("-").append(std::to_string(rng() % 10));
      name.append(extensions[rng() % std::size(extensions)]);
      out.push_back(std::move(name));
    }
    return out;
  }();
  return names;
}

template <bool Stable>
void sort_natural(benchmark::State& state) {
  const auto less = [](const std::string& a, const std::string& b) { return core::natural_compare(a, b) < 0; };
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<std::string> names = file_names();
    state.ResumeTiming();
    if constexpr (Stable) {
      std::stable_sort(names.begin(), names.end(), less);  // as the image listing sorts
    } else {
      std::sort(names.begin(), names.end(), less);  // the baseline's algorithm
    }
    benchmark::DoNotOptimize(names.data());
  }
}

void sort_strcmp(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<std::string> names = file_names();
    state.ResumeTiming();
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return std::strcmp(a.c_str(), b.c_str()) < 0; });
    benchmark::DoNotOptimize(names.data());
  }
}

}  // namespace

BENCHMARK(sort_natural<false>)->Name("sort_natural")->Unit(benchmark::kMillisecond);
BENCHMARK(sort_natural<true>)->Name("stable_sort_natural")->Unit(benchmark::kMillisecond);
BENCHMARK(sort_strcmp)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
