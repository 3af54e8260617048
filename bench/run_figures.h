// The figures of repeated runs, kept by name, and the ratio lines the benchmarks print:
// median, min and max of each side's runs, and the ratio of the medians against its
// target.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace bench_support {

struct Spread {
  double median = 0, min = 0, max = 0;
};

inline Spread spread(std::vector<double> v) {
  if (v.empty()) return {};
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  const double median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  return {median, v.front(), v.back()};
}

inline std::map<std::string, std::vector<double>>& runs() {
  static std::map<std::string, std::vector<double>> figures;
  return figures;
}

// One run's figure (a time per iteration, a peak, ...).
inline void record_run(const std::string& name, double figure) { runs()[name].push_back(figure); }

inline Spread spread_of(const std::string& name) { return spread(runs()[name]); }

// "<what>: ours <m> (min, max), <baseline name> <m> (min, max) <unit>, n runs: ratio r (target <op> t)".
// The ratio is ours over the baseline; `at_most` says which side of the target passes.
inline double print_ratio(const std::string& what, const std::string& ours, const std::string& baseline,
                          const std::string& baseline_name, const char* unit, double target, bool at_most = true,
                          double scale = 1) {
  const Spread a = spread_of(ours), b = spread_of(baseline);
  const double ratio = b.median > 0 ? a.median / b.median : 0;
  std::printf("%s: ours %.2f (%.2f..%.2f) %s, %s %.2f (%.2f..%.2f) %s, %zu/%zu runs: ratio %.2f (target %s %.2f)%s\n",
              what.c_str(), a.median * scale, a.min * scale, a.max * scale, unit, baseline_name.c_str(),
              b.median * scale, b.min * scale, b.max * scale, unit, runs()[ours].size(), runs()[baseline].size(), ratio,
              at_most ? "<=" : ">=", target, (at_most ? ratio <= target : ratio >= target) ? "" : "  MISSED");
  return ratio;
}

// Keeps each run's time per iteration by "<function>" or "<function>/<argument>".
class RunRecorder : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
        const std::string& args = run.run_name.args;
        record_run(run.run_name.function_name + (args.empty() ? "" : "/" + args), run.GetAdjustedRealTime());
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

// Runs the registered benchmarks, the runs of the two sides taking turns so that the
// machine's load falls on both alike, and keeps their figures. False on a bad argument.
inline bool run_benchmarks(int argc, char** argv) {
  std::vector<char*> args(argv, argv + argc);
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  args.push_back(interleave.data());
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return false;
  RunRecorder recorder;
  benchmark::RunSpecifiedBenchmarks(&recorder);
  return true;
}

}  // namespace bench_support
