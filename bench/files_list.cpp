// Listing a tree of 100,000 images in 1,000 folders, side by side with
// `find DIR -type f | sort -V`; and measuring a 30 MiB JPEG whose frame header is
// near the start, side by side with reading the whole file first.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>

#include "files/image_size.h"
#include "files/listing.h"
#include "files/read_file.h"
#include "files_peak_memory.h"

namespace {

namespace fs = std::filesystem;

// Built once, on the first call, and shared by both listing benchmarks: 100 albums x 10 days x 100
// files = 100,000 files. The process id in the folder's name keeps runs at the same time apart.
const fs::path& tree() {
  static const fs::path root = [] {
    const fs::path dir = fs::temp_directory_path() / ("bench-image-tree-" + std::to_string(::getpid()));
    const char* stems[] = {"IMG_", "DSC", "photo ", "scan-"};
    const char* extensions[] = {".jpg", ".JPG", ".png", ".webp"};
    // A fixed seed draws the same sequence on each run, so runs stay comparable.
    std::mt19937 rng(11);
    for (int a = 0; a < 100; ++a) {
      for (int b = 0; b < 10; ++b) {
        const fs::path folder = dir / ("album" + std::to_string(a)) / ("day" + std::to_string(b));
        fs::create_directories(folder);
        for (int f = 0; f < 100; ++f) {
          // The index f keeps names unique within a folder even when the random parts repeat; a
          // lost duplicate would bring the count below 100,000.
          const std::string name =
              stems[rng() % 4] + std::to_string(rng() % 100000) + "-" + std::to_string(f) + extensions[rng() % 4];
          std::ofstream(folder / name);
        }
      }
    }
    return dir;
  }();
  return root;
}

void list_image_files(benchmark::State& state) {
  const std::string dir = tree().string();
  for (auto _ : state) {
    auto found = files::find_image_files(dir);
    if (!found || found->size() != 100'000) state.SkipWithError("wrong listing");
    benchmark::DoNotOptimize(found);
  }
}

void find_sort_v(benchmark::State& state) {
  // The quotes keep a path with spaces as one shell argument.
  const std::string command = "find '" + tree().string() + "' -type f | sort -V";
  for (auto _ : state) {
    FILE* pipe = ::popen(command.c_str(), "r");
    char buffer[1 << 16];
    std::size_t lines = 0, n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
      // Each path ends in one newline and no name made here holds one, so newlines count files,
      // even when a path is split between two reads.
      for (std::size_t i = 0; i < n; ++i) lines += buffer[i] == '\n';
    }
    ::pclose(pipe);
    if (lines != 100'000) state.SkipWithError("wrong listing");
  }
}

const fs::path& big_jpeg() {
  static const fs::path path = [] {
    const fs::path p = fs::temp_directory_path() / "bench-files-30mib.jpg";
    // A peak-measuring child takes this exit, since its parent has already made the file; building
    // the 30 MiB string there would count towards the child's peak.
    if (fs::exists(p)) return p;
    std::string jpeg = "\xFF\xD8\xFF\xE0";
    // The explicit length keeps the zero bytes, at which a plain C string would end.
    jpeg += std::string("\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 16);
    jpeg += std::string("\xFF\xC0\x00\x11\x08\x0F\xA0\x17\x70\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01", 19);
    jpeg.resize(30u << 20, '\x5A');
    std::ofstream(p, std::ios::binary) << jpeg;
    return p;
  }();
  return path;
}

void image_file_meta(benchmark::State& state) {
  const auto path = big_jpeg();
  for (auto _ : state) {
    auto measured = files::measure_image_file(path);
    if (!measured || !measured->size) state.SkipWithError("not measured");
    benchmark::DoNotOptimize(measured);
  }
  // Runs after the timed loop, so starting the child costs no measured time. The name must match a
  // key in main's map, or the figure is -1.
  state.counters["peak_rss_bytes"] = bench_support::peak_growth_bytes("image_file_meta");
}

// The plain approach: read the whole file, then measure the bytes.
std::optional<files::ImageSize> read_whole(const fs::path& path) {
  auto bytes = files::read_file_up_to(path, SIZE_MAX);
  return files::measure_image(*bytes);
}

void read_whole_then_measure(benchmark::State& state) {
  const auto path = big_jpeg();
  for (auto _ : state) benchmark::DoNotOptimize(read_whole(path));
  state.counters["peak_rss_bytes"] = bench_support::peak_growth_bytes("read_whole_then_measure");
}

}  // namespace

BENCHMARK(list_image_files)->Unit(benchmark::kMillisecond);
BENCHMARK(find_sort_v)->Unit(benchmark::kMillisecond);
BENCHMARK(image_file_meta)->Unit(benchmark::kMicrosecond);
BENCHMARK(read_whole_then_measure)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  // Must come first: a child returns here, before the clean-up below could delete the JPEG its
  // parent still uses.
  if (bench_support::run_peak_child(argc, argv,
                                    {{"image_file_meta", [] { (void)files::measure_image_file(big_jpeg()); }},
                                     {"read_whole_then_measure", [] { (void)read_whole(big_jpeg()); }}})) {
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // With an error code, a failed removal doesn't throw.
  std::error_code ec;
  fs::remove_all(tree(), ec);
  fs::remove(big_jpeg(), ec);
  return 0;
}
