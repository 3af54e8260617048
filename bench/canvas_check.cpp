// Checking a 90 MiB canvas document, side by side with nlohmann::json::parse of the
// same text, and the whole canvas_save_document command as the shell hands it over
// (argument text in, parsed on a worker, checked, the save dialog answered, the copy
// written); the peak resident memory of each is given against the document's size.
#include <benchmark/benchmark.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <future>
#include <string>
#include <unistd.h>

#include "app/command_table.h"
#include "canvas_document/document_check.h"
#include "core/json.h"
#include "files_peak_memory.h"
#include "platform/fake.h"
#include "run_figures.h"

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

// The call's argument text as the page sends it.
std::string make_arguments() {
  std::string args = R"({"suggestedName":"画布","document":)";
  core::json::append_escaped(args, make_document());
  args += '}';
  return args;
}

// A folder of this process's own, made afresh for each save and removed at exit.
std::filesystem::path save_folder() {
  auto d = std::filesystem::temp_directory_path() / ("bench-canvas-" + std::to_string(::getpid()));
  std::filesystem::create_directories(d);
  return d;
}

// Runs the command through the program's table on a fresh runtime, as the shell does
// with a call it received; `ready` runs once everything but the call is in place.
// True when it answered with success and the copy holds the whole document.
bool save_through_the_table(
    std::string arguments, const std::function<void()>& ready = [] {}) {
  const auto target = save_folder() / "copy.kestravcanvas";
  std::filesystem::remove(target);
  command::AppState state;
  platform::FakeDialogs dialogs;
  dialogs.answer(target);
  platform::FakeDesktop desktop;
  platform::Services services{dialogs, desktop, {}};
  core::TaskPools pools;
  std::promise<command::Reply> answered;
  command::Call call{"canvas_save_document", command::CallBody{{std::move(arguments)}}, "main", nullptr,
                     [&](command::Reply r) { answered.set_value(std::move(r)); }};
  ready();
  app::command_table().dispatch(command::Runtime{state, services, pools}, std::move(call));
  const command::Reply reply = answered.get_future().get();
  if (!reply.ok()) std::fprintf(stderr, "canvas_save_document: %s\n", reply.body.c_str());
  std::error_code error;
  return reply.ok() && std::filesystem::file_size(target, error) == document().size();
}

void canvas_save_document_command(benchmark::State& state) {
  const std::string arguments = make_arguments();
  for (auto _ : state) {
    if (!save_through_the_table(arguments)) {
      state.SkipWithError("the command did not save the document");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document().size()));
  const double peak = bench_support::peak_growth_bytes("canvas_save_document");
  state.counters["peak_over_document"] = peak / static_cast<double>(document().size());
}

}  // namespace

BENCHMARK(canvas_save_document_command)->Unit(benchmark::kMillisecond);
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
                                     {"nlohmann_parse",
                                      [] {
                                        const std::string doc = make_document();
                                        benchmark::DoNotOptimize(nlohmann::json::parse(doc));
                                      }},
                                     // The argument text is what the shell already holds.
                                     {"canvas_save_document", [] {
                                        const bool saved =
                                            save_through_the_table(make_arguments(), bench_support::measure_from_here);
                                        std::filesystem::remove_all(save_folder());
                                        if (!saved) std::abort();
                                      }}})) {
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  std::vector<double> peaks;
  for (int i = 0; i < 3; ++i) {
    peaks.push_back(bench_support::peak_growth_bytes("canvas_save_document") / static_cast<double>(document().size()));
  }
  const auto peak = bench_support::spread(peaks);
  std::printf(
      "canvas_save_document of a 90 MiB document, peak above the argument text the shell holds: %.2f "
      "(%.2f..%.2f) x the document, 3 runs (target <= 1.30)%s\n",
      peak.median, peak.min, peak.max, peak.median <= 1.3 ? "" : "  MISSED");
  std::filesystem::remove_all(save_folder());
  benchmark::Shutdown();
  return 0;
}
