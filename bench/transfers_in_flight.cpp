// Generations in flight through the real command table against a gateway that never
// answers: the threads and the resident memory with 256 waiting, beside the same
// process idle; and with 64 waiting, the time from cancel_generation to its answer and
// to the cancelled generation's answer. A generation that never reaches the gateway
// (queued behind busy threads) counts as not in flight.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "app/app_state_builder.h"
#include "app/command_table.h"
#include "command/dispatch.h"
#include "core/json.h"
#include "gateway/raw_server.h"
#include "platform/fake.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Keeps many generate_image calls open against a local server that stalls, and measures what they
// cost and how fast one can be cancelled. Runtime dispatches a command and returns at once with a
// future, so hundreds can wait together. seen_by counts requests at the server's end, which shows
// that a call is really on the wire before anything is measured. Stopping the server releases the
// calls still waiting, so each benchmark does that before it waits for them.
struct Runtime {
  platform::FakeDialogs dialogs;
  platform::FakeDesktop desktop;
  platform::Services services{dialogs, desktop, std::filesystem::temp_directory_path() / "bench-in-flight"};
  core::TaskPools pools;
  std::unique_ptr<command::AppState> state = app::build_app_state();

  std::shared_future<command::Reply> call(std::string command, std::string args) {
    // Shared with the respond callback, because this function returns before the answer comes and
    // a local promise would be gone by then.
    auto answered = std::make_shared<std::promise<command::Reply>>();
    std::shared_future<command::Reply> reply = answered->get_future().share();
    command::Call c;
    c.command = std::move(command);
    // Dereferenced unchecked, so args must be valid JSON.
    c.payload = *core::json::parse(args);
    c.respond = [answered](command::Reply r) { answered->set_value(std::move(r)); };
    app::command_table().dispatch(command::Runtime{*state, services, pools}, std::move(c));
    return reply;
  }
};

std::string generation_args(const fixture::RawServer& gateway) {
  return fmt::format(R"({{"request":{{"baseUrl":"{}","apiKey":"k","model":"gemini-3-pro-image",)"
                     R"("prompt":"a lighthouse at dusk","aspectRatio":"16:9"}}}})",
                     gateway.base_url());
}

// Linux lists one directory per thread of the process under /proc/self/task.
std::size_t threads() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

std::size_t rss_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // "VmRSS:" is six characters long; stoul skips the blanks after it and stops at the unit, so
    // "VmRSS:   5120 kB" gives 5120.
    if (line.starts_with("VmRSS:")) return std::stoul(line.substr(6));
  }
  return 0;
}

// Waits until the gateway has seen `wanted` requests or `limit` has passed.
std::size_t seen_by(const fixture::RawServer& gateway, std::size_t wanted, std::chrono::milliseconds limit) {
  const auto until = Clock::now() + limit;
  while (gateway.requests().size() < wanted && Clock::now() < until) std::this_thread::sleep_for(2ms);
  // Counts afresh, so after a timeout the caller learns how many did arrive. The count covers the
  // server's whole life, so callers compare it with an earlier one.
  return gateway.requests().size();
}

void BM_ThreadsAndMemoryWith256InFlight(benchmark::State& s) {
  constexpr std::size_t kTransfers = 256;
  for (auto _ : s) {
    fixture::RawServer gateway([](const fixture::RawRequest& r) {
      // Only the warm-up address contains "warm" and gets an answer; the measured generations are
      // left hanging.
      if (r.path.find("warm") != std::string::npos) return fixture::RawAnswer::reply(200, "{}");
      return fixture::RawAnswer::stall();
    });
    Runtime runtime;
    // Warm-up: the engine, the pools and the allocator's arenas are all in use once.
    const std::string warm = fmt::format(
        R"({{"request":{{"baseUrl":"{}/warm","apiKey":"k","model":"gemini-x","prompt":"p"}}}})", gateway.base_url());
    // Each call is waited for before the next, so none of them is still open when the idle figures
    // are taken.
    for (int i = 0; i < 8; ++i) runtime.call("generate_image", warm).wait();
    std::this_thread::sleep_for(100ms);
    const std::size_t idle_threads = threads();
    const std::size_t idle_kib = rss_kib();
    // The warm-up requests are in the server's count as well. If it stands at 8 here, the wait
    // below is for 264, and 264 - 8 gives 256 in flight.
    const std::size_t before = gateway.requests().size();

    std::vector<std::shared_future<command::Reply>> generations;
    for (std::size_t i = 0; i < kTransfers; ++i)
      generations.push_back(runtime.call("generate_image", generation_args(gateway)));
    const std::size_t in_flight = seen_by(gateway, before + kTransfers, 5s) - before;
    std::this_thread::sleep_for(100ms);
    const std::size_t busy_threads = threads();
    const std::size_t busy_kib = rss_kib();

    s.counters["in_flight"] = static_cast<double>(in_flight);
    s.counters["threads_idle"] = static_cast<double>(idle_threads);
    s.counters["threads_in_flight"] = static_cast<double>(busy_threads);
    // Resident memory can shrink between the readings, and the unsigned difference would then
    // wrap, so it is held at 0; with nothing in flight there is no division. Growth from 20,000 to
    // 28,192 KiB over 256 transfers is 32 KiB each.
    s.counters["kib_per_transfer"] =
        in_flight ? static_cast<double>(busy_kib > idle_kib ? busy_kib - idle_kib : 0) / static_cast<double>(in_flight)
                  : 0;
    std::printf(
        "256 generations dispatched: %zu in flight; threads %zu idle, %zu in flight; %.1f KiB per transfer "
        "(goal: threads equal, <= 64 KiB)\n",
        in_flight, idle_threads, busy_threads, s.counters["kib_per_transfer"].value);
    // Must come before the waits, which have no time limit and would otherwise hang on the stalled
    // answers.
    gateway.stop();  // every generation answers
    for (auto& g : generations) g.wait();
  }
}
// One iteration only: the comparison needs a process that has not yet held 256 transfers.
BENCHMARK(BM_ThreadsAndMemoryWith256InFlight)->Iterations(1)->Unit(benchmark::kMillisecond);

// Rounds the position down: of 30 values, 0.5 gives index 14, the 15th smallest, and 1.0 gives
// index 29, the largest. An empty list, left when the first round already fails, gives 0.
double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

// 63 generations stay in flight; each round adds one (it starts last, so the cancel
// slot holds its flag) and cancels it.
void BM_CancelWith64InFlight(benchmark::State& s) {
  fixture::RawServer gateway([](const fixture::RawRequest&) { return fixture::RawAnswer::stall(); });
  Runtime runtime;
  const std::string args = generation_args(gateway);
  std::vector<std::shared_future<command::Reply>> waiting;
  for (int i = 0; i < 63; ++i) waiting.push_back(runtime.call("generate_image", args));
  if (seen_by(gateway, 63, 5s) < 63) {
    // No return is needed: once an error is set, the benchmark loop below doesn't run its body.
    s.SkipWithError("fewer than 63 generations reached the gateway");
  }
  std::vector<double> answer_ms, cancelled_ms;
  for (auto _ : s) {
    const std::size_t before = gateway.requests().size();
    auto newest = runtime.call("generate_image", args);
    // The cancel must meet a generation that is already waiting on the server, not one still on
    // its way there. The total grows with every round, hence the fresh count taken just before.
    if (seen_by(gateway, before + 1, 5s) <= before) {
      s.SkipWithError("the 64th generation never reached the gateway");
      break;
    }
    const auto start = Clock::now();
    auto cancel = runtime.call("cancel_generation", "{}");
    if (cancel.wait_for(5s) != std::future_status::ready) {
      s.SkipWithError("cancel_generation not answered within 5 s");
      break;
    }
    const auto cancel_answered = Clock::now();
    // Both times run from the same start, and this wait begins only after the cancel was answered.
    // A generation that answers first is therefore recorded no earlier than the cancel itself.
    if (newest.wait_for(5s) != std::future_status::ready) {
      s.SkipWithError("the cancelled generation not answered within 5 s");
      break;
    }
    const auto generation_answered = Clock::now();
    // An answer without this flag ended for another reason, so the round is reported as an error.
    if (newest.get().body.find(R"("cancelled":true)") == std::string::npos) s.SkipWithError("not cancelled");
    answer_ms.push_back(std::chrono::duration<double, std::milli>(cancel_answered - start).count());
    cancelled_ms.push_back(std::chrono::duration<double, std::milli>(generation_answered - start).count());
    // The framework wants seconds here, while the two lists hold milliseconds.
    s.SetIterationTime(std::chrono::duration<double>(generation_answered - start).count());
  }
  s.counters["cancel_answer_median_ms"] = percentile(answer_ms, 0.5);
  s.counters["cancel_answer_max_ms"] = percentile(answer_ms, 1.0);
  s.counters["cancelled_answer_median_ms"] = percentile(cancelled_ms, 0.5);
  s.counters["cancelled_answer_max_ms"] = percentile(cancelled_ms, 1.0);
  gateway.stop();
  // The 63 generations were never cancelled and end only because the server stopped; the limit is
  // 10 s for each.
  for (auto& g : waiting) g.wait_for(10s);
}
BENCHMARK(BM_CancelWith64InFlight)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
