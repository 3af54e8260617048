// Checking a 90 MiB canvas document, side by side with nlohmann::json::parse of the
// same text; the peak resident memory of each is given against the document's size.
#include <benchmark/benchmark.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <string>

#include "canvas_document/document_check.h"
#include "files_peak_memory.h"

namespace {

// 80 nodes, six of them holding 15 MiB images as data URLs, the rest small.
std::string make_document() {
  std::string doc;
  doc.reserve(100u << 20);  // no reallocation: its copies would count as peak memory
  doc += R"({"version":1,"viewport":{"x":0,"y":0,"zoom":1.25},"nodes":[)";
  for (int i = 0; i < 80; ++i) {
    if (i) doc += ',';
    doc += fmt::format(R"({{"id":"node-{}","kind":"{}","x":{},"y":{},"w":320,"h":240,"text":"便签 {}")", i,
                       i % 10 == 0 ? "image" : "note", i * 37, i * 53, i);
    if (i % 10 == 0 && i < 60) {
      doc += R"(,"src":"data:image/png;base64,)";
      doc.append((15u << 20) - 100'000, 'Q');
      doc += '"';
    }
    doc += '}';
  }
  doc += R"(],"links":[[0,1],[1,2]]})";
  return doc;
}

const std::string& document() {
  static const std::string doc = make_document();
  return doc;
}

void check_canvas_document(benchmark::State& state) {
  const auto& doc = document();
  for (auto _ : state) {
    auto ok = canvas_document::check_canvas_document(doc);
    if (!ok) state.SkipWithError(ok.error().c_str());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
  const double peak = bench_support::peak_growth_bytes("check_canvas_document");
  state.counters["document_bytes"] = static_cast<double>(doc.size());
  state.counters["peak_over_document"] = peak / static_cast<double>(doc.size());
}

void nlohmann_parse(benchmark::State& state) {
  const auto& doc = document();
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(doc));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
  const double peak = bench_support::peak_growth_bytes("nlohmann_parse");
  state.counters["peak_over_document"] = peak / static_cast<double>(document().size());
}

}  // namespace

BENCHMARK(check_canvas_document)->Unit(benchmark::kMillisecond);
BENCHMARK(nlohmann_parse)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  // The document is built inside the measured child: it is part of what the figure counts.
  if (bench_support::run_peak_child(argc, argv,
                                    {{"check_canvas_document",
                                      [] {
                                        const std::string doc = make_document();
                                        benchmark::DoNotOptimize(canvas_document::check_canvas_document(doc));
                                      }},
                                     {"nlohmann_parse", [] {
                                        const std::string doc = make_document();
                                        benchmark::DoNotOptimize(nlohmann::json::parse(doc));
                                      }}})) {
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
