// history_recent over many features and history_save into a large index, each at
// four sizes beside its floor: reading (or atomically writing) the same index bytes.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>

#include <fmt/format.h>

#include "core/files.h"
#include "core/json.h"
#include "store/file_io.h"
#include "store/history_commands.h"
#include "store/settings.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kThumbBytes = 8 * 1024;

struct Root {
  fs::path dir;
  store::StoreDirs dirs;
  explicit Root(std::string_view name) {
    dir = fs::temp_directory_path() / fmt::format("store-bench-{}-{}", name, ::getpid());
    fs::remove_all(dir);
    store::SettingsPrefs prefs;
    prefs.history_dir = (dir / "root").string();
    (void)store::write_settings_file(dir / "config", prefs);
    dirs = {dir / "config", {}};
  }
  ~Root() { fs::remove_all(dir); }
};

std::vector<store::HistoryEntry> entries(std::size_t count, std::size_t feature) {
  std::vector<store::HistoryEntry> out(count);
  for (std::size_t i = 0; i < count; ++i) {
    auto& e = out[i];
    e.id = fmt::format("f{}-{}", feature, i);
    e.ts_ms = 1'700'000'000'000 + i * 50 + feature;
    e.prompt = "a portrait in soft light";
    e.model = "gemini-3.1-flash-image-preview";
    e.aspect_ratio = "1:1";
    e.image_size = "2K";
    e.mime_type = "image/png";
    e.file_name = fmt::format("{}.png", e.id);
    e.thumb_base64 = std::string(kThumbBytes, 'A');
  }
  return out;
}

// Features x entries per feature; the floor reads and parses the same files.
void fill(const Root& root, std::size_t features, std::size_t per_feature) {
  for (std::size_t f = 0; f < features; ++f) {
    (void)store::write_history_index(root.dir / "root" / fmt::format("feature{}", f), entries(per_feature, f));
  }
}

void BM_HistoryRecent(benchmark::State& state) {
  Root root("recent");
  const auto features = static_cast<std::size_t>(state.range(0));
  fill(root, features, 200);
  for (auto _ : state) benchmark::DoNotOptimize(store::list_recent_history(root.dirs, 48));
  state.counters["entries"] = static_cast<double>(features * 200);
  state.counters["per_entry"] =
      benchmark::Counter(static_cast<double>(features * 200), benchmark::Counter::kIsIterationInvariantRate |
                                                                  benchmark::Counter::kInvert);
}

void BM_HistoryRecentFloor(benchmark::State& state) {
  Root root("recent-floor");
  const auto features = static_cast<std::size_t>(state.range(0));
  fill(root, features, 200);
  for (auto _ : state) {
    for (const auto& e : fs::directory_iterator(root.dir / "root")) {
      auto text = store::read_whole_file(e.path() / "history.json");
      if (text) benchmark::DoNotOptimize(core::json::parse(*text));
    }
  }
}

void BM_HistorySave(benchmark::State& state) {
  Root root("save");
  const auto count = static_cast<std::size_t>(state.range(0));
  (void)store::write_history_index(root.dir / "root" / "replace", entries(count, 0));
  std::mutex lock;
  store::SaveHistoryRequest request;
  request.prompt = std::string(1, 'p');
  request.model = std::string(1, 'm');
  request.mime_type = std::string("image/png");
  request.image_base64 = std::string("iVBORw0KGgo=");
  request.thumb_base64 = std::string(kThumbBytes, 'A');
  std::size_t n = 0;
  for (auto _ : state) {
    request.id = fmt::format("same-{}", n++ % 2);  // the index keeps its size
    if (!store::history_save(root.dirs, lock, request)) state.SkipWithError("save failed");
  }
  state.counters["entries"] = static_cast<double>(count);
}

void BM_HistorySaveFloor(benchmark::State& state) {
  Root root("save-floor");
  const auto count = static_cast<std::size_t>(state.range(0));
  const fs::path folder = root.dir / "root" / "replace";
  (void)store::write_history_index(folder, entries(count, 0));
  std::ifstream in(folder / "history.json", std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (auto _ : state) {
    benchmark::DoNotOptimize(core::json::parse(text));
    (void)core::replace_file_atomically(folder / "history.json", text);
  }
}

}  // namespace

BENCHMARK(BM_HistoryRecent)->Arg(6)->Arg(12)->Arg(25)->Arg(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HistoryRecentFloor)->Arg(6)->Arg(12)->Arg(25)->Arg(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HistorySave)->Arg(625)->Arg(1250)->Arg(2500)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HistorySaveFloor)->Arg(625)->Arg(1250)->Arg(2500)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
