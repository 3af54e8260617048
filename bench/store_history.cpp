// history_load, history_recent and history_save through the real command table on
// one feature of 100, 1,000, 10,000 and 50,000 entries with 24 KiB thumbnails, each
// run side by side with its floor on the same index bytes: reading the file once
// (load, recent), and writing it atomically once (save). Prints µs per entry and
// the ratio to the floor, as the median with min and max of the runs.
//
//   bench_store_history [--runs N] [--sizes 100,1000,...]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <future>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/command_table.h"
#include "command/app_state.h"
#include "command/dispatch.h"
#include "core/base64.h"
#include "core/files.h"
#include "core/json.h"
#include "core/task_pool.h"
#include "platform/fake.h"
#include "store/file_io.h"
#include "store/history.h"
#include "store/settings.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Builds an index of a given size in a temporary root, then times three commands against plain
// file work on that same index. In each run, run_size reads the file, loads, asks for the recent
// entries, writes the file back and saves one more entry, so the index grows by one per run. Bench
// owns the root and turns the command table's callback into a blocking call. print_row pairs each
// timing with the floor of its own run.
constexpr std::size_t kThumbChars = 24 * 1024;
constexpr std::size_t kImageBytes = 1'730'000;  // a 1024 x 1024 PNG photo

// The alphabet has 64 characters, so rng() % 64 never picks the literal's closing null. 24,576
// characters divide by four, so a thumbnail needs no padding and stands for 18,432 bytes.
std::string random_base64(std::mt19937& rng, std::size_t chars) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out(chars, 'A');
  for (auto& c : out) c = kAlphabet[rng() % 64];
  return out;
}

// Entries as the page saves them: a prompt with Chinese text, usage figures, a thumbnail.
std::vector<store::HistoryEntry> entries(std::size_t count) {
  // A fixed seed gives the same thumbnails and seeds for the same count in every run.
  std::mt19937 rng(7);
  std::vector<store::HistoryEntry> out(count);
  for (std::size_t i = 0; i < count; ++i) {
    auto& e = out[i];
    e.id = fmt::format("job-{}-{}", 1'700'000'000'000 + i, i % 4);
    // Times fall as i grows, so the list runs newest first: with 100 entries the first is 100,000
    // ms past the base and the last 1,000 ms.
    e.ts_ms = 1'700'000'000'000 + (count - i) * 1'000;
    e.prompt = fmt::format("白色背景上的一双皮鞋，柔和的影棚光 \"studio\" #{}", i);
    e.model = "gemini-3.1-flash-image-preview";
    e.aspect_ratio = "3:4";
    e.image_size = "2K";
    e.seed = rng();
    e.mime_type = "image/png";
    e.file_name = e.id + ".png";
    e.ref_count = i % 3;
    e.feature = "replace";
    e.session_id = "session-1";
    e.job_label = fmt::format("任务 {}", i);
    auto usage = core::json::parse(
        fmt::format(R"({{"candidatesTokenCount":1290,"promptTokenCount":{},"totalTokenCount":{},"cost":0.039}})",
                    300 + i % 50, 1590 + i % 50));
    e.usage = core::json::canonical(std::move(*usage));
    e.thumb_base64 = random_base64(rng, kThumbChars);
    e.elapsed_ms = 9'000 + i % 5'000;
  }
  return out;
}

struct Stats {
  double median = 0, min = 0, max = 0;
};

// Needs at least one value, since front() and back() are read unchecked. Takes a copy because it
// sorts. An even count averages the middle two: 1, 2, 3, 10 gives 2.5.
Stats stats(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  const double median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  return {median, v.front(), v.back()};
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// One root with a settings file naming it, and the command table to call.
struct Bench {
  fs::path dir = fs::temp_directory_path() / fmt::format("store-history-bench-{}", ::getpid());
  fs::path feature = dir / "root" / "replace";
  command::AppState state;
  platform::FakeDialogs dialogs;
  platform::FakeDesktop desktop;
  platform::Services services{dialogs, desktop, {}};
  core::TaskPools pools;

  Bench() {
    fs::remove_all(dir);
    store::SettingsPrefs prefs;
    // The parent of feature, so commands that are told only "replace" work on the index the
    // benchmark writes directly.
    prefs.history_dir = (dir / "root").string();
    if (!store::write_settings_file(dir / "config", prefs)) throw std::runtime_error("settings not written");
    services.config_dir = dir / "config";
  }
  ~Bench() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  // Blocks until respond is called, so a timing around it covers the whole trip from hand-over to
  // answer. A command that isn't dispatched throws instead of waiting for an answer.
  command::Reply call(std::string_view command, core::json::Value args) {
    command::Runtime runtime{state, services, pools};
    command::Call c;
    c.command = std::string(command);
    c.payload = std::move(args);
    std::promise<command::Reply> promise;
    auto future = promise.get_future();
    c.respond = [&promise](command::Reply r) { promise.set_value(std::move(r)); };
    if (!app::command_table().dispatch(runtime, std::move(c))) throw std::runtime_error("no such command");
    return future.get();
  }
};

// The feature must match the folder in Bench, and callers pass a new id each time, because
// run_size expects one more entry per save.
core::json::Value save_args(std::string_view id, const std::string& image_base64, const std::string& thumb) {
  using core::json::Value;
  std::vector<core::json::Member> request{
      {"id", Value::make_string(std::string(id))},
      {"prompt", Value::make_string("白色背景上的一双皮鞋")},
      {"model", Value::make_string("gemini-3.1-flash-image-preview")},
      {"mimeType", Value::make_string("image/png")},
      {"imageBase64", Value::make_string(image_base64)},
      {"refCount", Value::make_u64(1)},
      {"feature", Value::make_string("replace")},
      {"usage", *core::json::parse(R"({"promptTokenCount":310,"totalTokenCount":1600})")},
      {"thumbBase64", Value::make_string(thumb)},
  };
  return Value::make_object({{"request", Value::make_object(std::move(request))}});
}

void print_row(std::size_t count, std::string_view op, const std::vector<double>& op_s,
               const std::vector<double>& floor_s) {
  std::vector<double> ratios(op_s.size());
  // Divides run by run, so the median is of the ratios, not a ratio of medians: 2, 6, 4 over
  // floors 2, 2, 1 gives 1, 3, 4 and a median of 3, where the medians alone give 4 / 2 = 2.
  for (std::size_t i = 0; i < op_s.size(); ++i) ratios[i] = op_s[i] / floor_s[i];
  auto per_entry = [count](std::vector<double> s) {
    // Half a second over 10,000 entries is 50 µs each. Recent is divided by the index size too,
    // though it asks for only 48 entries.
    for (auto& v : s) v = v * 1e6 / static_cast<double>(count);
    return stats(std::move(s));
  };
  const Stats o = per_entry(op_s), f = per_entry(floor_s), r = stats(ratios);
  std::printf("%7zu  %-6.*s %10.2f (%8.2f – %8.2f)  %10.2f (%8.2f – %8.2f)  %6.2f (%5.2f – %5.2f)\n", count,
              static_cast<int>(op.size()), op.data(), o.median, o.min, o.max, f.median, f.min, f.max, r.median, r.min,
              r.max);
  std::fflush(stdout);
}

void run_size(std::size_t count, int runs) {
  Bench bench;
  if (!store::write_history_index(bench.feature, entries(count))) throw std::runtime_error("index not written");
  const fs::path index = bench.feature / "history.json";
  std::mt19937 rng(11);
  std::string image(kImageBytes, '\0');
  for (auto& c : image) c = static_cast<char>(rng());
  const std::string image_base64 = core::encode_base64(image);
  const std::string thumb = random_base64(rng, kThumbChars);

  std::vector<double> load_s, load_floor_s, recent_s, save_s, save_floor_s;
  for (int run = 0; run < runs; ++run) {
    // Load: the floor reads the index bytes once.
    auto start = Clock::now();
    auto bytes = core::read_whole_file(index);
    load_floor_s.push_back(seconds_since(start));
    // The thumbnails alone make count x 24,576 bytes, so a shorter file can't be the whole index.
    if (!bytes || bytes->size() < count * kThumbChars) throw std::runtime_error("index not read");

    start = Clock::now();
    command::Reply loaded = bench.call(
        "history_load", core::json::Value::make_object({{"feature", core::json::Value::make_string("replace")}}));
    load_s.push_back(seconds_since(start));
    if (!loaded.ok() || loaded.body.size() < count * kThumbChars) throw std::runtime_error("load failed");
    loaded = {};

    // Recent: the newest 48 across the root's folders, here the one feature.
    start = Clock::now();
    command::Reply recent =
        bench.call("history_recent", core::json::Value::make_object({{"limit", core::json::Value::make_u64(48)}}));
    recent_s.push_back(seconds_since(start));
    if (!recent.ok() || recent.body.size() < std::min<std::size_t>(count, 48) * kThumbChars) {
      throw std::runtime_error("recent failed");
    }

    // Save: the floor writes the same index bytes atomically once.
    start = Clock::now();
    // Puts back the bytes read at the start of this run. It has to come before the save:
    // afterwards it would wipe out the new entry and the count check at the end would fail.
    if (!core::replace_file_atomically(index, *bytes)) throw std::runtime_error("floor write failed");
    save_floor_s.push_back(seconds_since(start));
    bytes = std::string();

    // Built before the clock starts, so that assembling over 2 MB of request text isn't timed.
    core::json::Value args = save_args(fmt::format("bench-{}", run), image_base64, thumb);
    start = Clock::now();
    command::Reply saved = bench.call("history_save", std::move(args));
    save_s.push_back(seconds_since(start));
    if (!saved.ok()) throw std::runtime_error("save failed: " + saved.body);
  }
  // With 100 entries and 5 runs the index must hold 105; a save that answered ok but lost an entry
  // shows up here.
  if (store::read_history_index(bench.feature).size() != count + static_cast<std::size_t>(runs)) {
    throw std::runtime_error("the saves are not all in the index");
  }
  print_row(count, "load", load_s, load_floor_s);
  // Recent has no floor of its own and is set against the same single read as load.
  print_row(count, "recent", recent_s, load_floor_s);
  print_row(count, "save", save_s, save_floor_s);
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  std::vector<std::size_t> sizes{100, 1'000, 10'000, 50'000};
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--runs") == 0) {
      // Text that isn't a number gives 0 and becomes 1, so stats has a value to read.
      runs = std::max(1, std::atoi(argv[i + 1]));
    } else if (std::strcmp(argv[i], "--sizes") == 0) {
      sizes.clear();
      for (const char* p = argv[i + 1]; *p;) {
        char* end = nullptr;
        sizes.push_back(std::strtoull(p, &end, 10));
        // Steps over the one character that stopped the number: "100,1000" gives 100, then 1000.
        p = *end ? end + 1 : end;
      }
    }
  }
  std::printf("history_load and history_save, %d runs each; thumbnails of %zu base64 characters\n", runs, kThumbChars);
  std::printf(
      "entries  op     µs/entry median (min – max)       floor µs/entry median (min – max)  ratio median (min – "
      "max)\n");
  // Catching here unwinds run_size first, so its Bench removes the temporary folder on failure
  // too.
  try {
    for (std::size_t count : sizes) run_size(count, runs);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "store_history: %s\n", e.what());
    return 1;
  }
  return 0;
}
