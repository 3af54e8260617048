// A 100 MiB image through read_direct_result_bytes over loopback HTTPS, side by side
// with libcurl on a reused handle fetching the same response for the same request into
// a buffer of the announced length. The server answers every request from one
// prebuilt response (headers, the image, its digest), so it is not what is measured;
// both sides keep their connection warm between runs (a warm-up read each, not timed).
// Then the read's peak resident memory above the figure before it, as a multiple of the
// image, in a fresh process (this program again). The peak of the UI process in the
// real window is bench/delivery_window.sh.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "command/app_state.h"
#include "core/sha256.h"
#include "core/task_pool.h"
#include "curl_floor.h"
#include "delivery_download/delivery.h"
#include "delivery_download/validation.h"
#include "files_peak_memory.h"
#include "run_figures.h"
#include "static_reply_server.h"

namespace {

constexpr std::size_t kImageBytes = 100u << 20;
const std::string kRequestId = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";
const std::string kUrl = fmt::format("https://{}/functions/v1/generate", delivery_download::kDeliveryHosts[0]);
constexpr const char* kPortVariable = "QUILLARO_BENCH_DELIVERY_PORT";

// A certificate for both delivery hosts from a CA of its own, made with the openssl
// program in a folder removed at exit.
struct Certificates {
  std::filesystem::path dir;
  bench_support::StaticReplyServer::Tls tls;
  std::string ca_file;

  Certificates() {
    char pattern[] = "/tmp/bench-delivery-XXXXXX";
    dir = mkdtemp(pattern);
    const std::string d = dir.string(), ec = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    std::ofstream(dir / "ext.cnf") << fmt::format(
        "subjectAltName=DNS:{},DNS:{}\n", delivery_download::kDeliveryHosts[0], delivery_download::kDeliveryHosts[1]);
    for (const std::string& command :
         {fmt::format("openssl req -x509 {} -keyout {}/ca.key -out {}/ca.pem -days 2 -subj '/CN=Bench CA'", ec, d, d),
          fmt::format("openssl req {} -keyout {}/server.key -out {}/server.csr -subj '/CN={}'", ec, d, d,
                      delivery_download::kDeliveryHosts[0]),
          fmt::format("openssl x509 -req -in {0}/server.csr -CA {0}/ca.pem -CAkey {0}/ca.key -CAcreateserial -days 2 "
                      "-extfile {0}/ext.cnf -out {0}/server.pem",
                      d)}) {
      if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
      }
    }
    tls = {d + "/server.pem", d + "/server.key"};
    ca_file = d + "/ca.pem";
  }
  ~Certificates() { std::filesystem::remove_all(dir); }
};

// The image response of the service: the headers a direct-v1 reply carries.
const std::string& response() {
  static const std::string bytes = [] {
    std::string image(kImageBytes, '\0');
    std::uint64_t x = 0x9E3779B97F4A7C15ULL;
    for (std::size_t i = 0; i + 8 <= image.size(); i += 8) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      std::memcpy(image.data() + i, &x, 8);
    }
    image.replace(0, 8, "\x89PNG\r\n\x1a\n");
    return fmt::format(
        "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: {}\r\nx-delivery-format: direct-v1\r\n"
        "x-request-id: {}\r\nx-image-sha256: {}\r\n\r\n{}",
        image.size(), kRequestId, core::sha256_hex(image), image);
  }();
  return bytes;
}

Certificates& certificates() {
  static Certificates c;
  return c;
}

bench_support::StaticReplyServer& server() {
  static bench_support::StaticReplyServer s(&response(), &certificates().tls);
  return s;
}

// Points the delivery commands at the server (here, or the parent's in a peak child).
void route_to(int port, const std::string& ca_file) {
  setenv("QUILLARO_DELIVERY_CONNECT_TO",
         fmt::format("{0}:443:127.0.0.1:{2};{1}:443:127.0.0.1:{2}", delivery_download::kDeliveryHosts[0],
                     delivery_download::kDeliveryHosts[1], port)
             .c_str(),
         1);
  setenv("QUILLARO_DELIVERY_CA_FILE", ca_file.c_str(), 1);
}

delivery_download::DirectRequest request() {
  return {"11111111-2222-4333-8444-555555555555", kRequestId, kUrl, "token", "anon", 120000, false};
}

struct Program {
  command::AppState state;
  core::TaskPools pools;
};

Program& program() {
  static Program p;
  return p;
}

std::expected<std::string, delivery_download::DeliveryError> read_bytes() {
  Program& p = program();
  std::promise<std::expected<std::string, delivery_download::DeliveryError>> answered;
  auto envelope = answered.get_future();
  delivery_download::read_direct_result_bytes(p.state, p.pools, request(), command::Channel(),
                                              [&answered](auto result) { answered.set_value(std::move(result)); });
  return envelope.get();
}

void BM_ReadDirectResultBytes(benchmark::State& state) {
  for (auto _ : state) {
    auto envelope = read_bytes();
    if (!envelope || envelope->size() < kImageBytes ||
        envelope->compare(envelope->size() - kImageBytes, kImageBytes, response(), response().size() - kImageBytes,
                          kImageBytes) != 0) {
      state.SkipWithError("the read failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kImageBytes));
}

// libcurl as a program that only fetches the body would use it: one handle, its
// connection kept, the same request, the body into a buffer of the announced length.
struct CurlFetch {
  CURL* easy = curl_easy_init();
  curl_slist* headers = nullptr;
  curl_slist* connect_to = nullptr;
  const std::string body =
      fmt::format(R"({{"action":"result","deliveryFormat":"binary-v1","requestId":"{}","waitMs":12000}})", kRequestId);
  bench_support::CurlBody received;

  CurlFetch() {
    for (const char* h : {"Authorization: Bearer token", "apikey: anon", "content-type: application/json", "Expect:"}) {
      headers = curl_slist_append(headers, h);
    }
    connect_to = curl_slist_append(
        connect_to, fmt::format("{}:443:127.0.0.1:{}", delivery_download::kDeliveryHosts[0], server().port()).c_str());
    curl_easy_setopt(easy, CURLOPT_URL, kUrl.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy, CURLOPT_CONNECT_TO, connect_to);
    curl_easy_setopt(easy, CURLOPT_CAINFO, certificates().ca_file.c_str());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 512L * 1024);
    received.attach(easy);
  }
  ~CurlFetch() {
    curl_easy_cleanup(easy);
    curl_slist_free_all(headers);
    curl_slist_free_all(connect_to);
  }
  bool fetch() {
    received.clear();
    long status = 0;
    if (curl_easy_perform(easy) != CURLE_OK) return false;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    return status == 200 && received.body.size() == kImageBytes;
  }
};

CurlFetch& curl() {
  static CurlFetch c;
  return c;
}

void BM_LibcurlReusedHandle(benchmark::State& state) {
  for (auto _ : state) {
    if (!curl().fetch()) {
      state.SkipWithError("curl failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kImageBytes));
}

}  // namespace

BENCHMARK(BM_ReadDirectResultBytes)->Iterations(3)->Repetitions(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LibcurlReusedHandle)->Iterations(3)->Repetitions(5)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  if (bench_support::run_peak_child(argc, argv, {{"read", [] {
                                                    route_to(std::atoi(std::getenv(kPortVariable)),
                                                             std::getenv("QUILLARO_DELIVERY_CA_FILE"));
                                                    program();
                                                    bench_support::measure_from_here();
                                                    if (!read_bytes()) std::abort();
                                                  }}})) {
    return 0;
  }
  route_to(server().port(), certificates().ca_file);
  // Warm-up, not timed: both sides connect, and the server's response is in memory.
  if (!read_bytes() || !curl().fetch()) {
    std::fprintf(stderr, "the warm-up read failed\n");
    return 1;
  }
  if (!bench_support::run_benchmarks(argc, argv)) return 1;
  // Throughput is the inverse of time: ours / curl's = curl's time / ours.
  const auto ours = bench_support::spread_of("BM_ReadDirectResultBytes"),
             theirs = bench_support::spread_of("BM_LibcurlReusedHandle");
  const double mib = static_cast<double>(kImageBytes) / (1 << 20);
  const double ratio = ours.median > 0 ? theirs.median / ours.median : 0;
  std::printf(
      "direct read of 100 MiB: read_direct_result_bytes %.0f MiB/s (%.0f..%.0f), libcurl %.0f MiB/s (%.0f..%.0f), "
      "5 runs each: throughput ratio %.2f (target >= 0.90)%s\n",
      mib * 1e3 / ours.median, mib * 1e3 / ours.max, mib * 1e3 / ours.min, mib * 1e3 / theirs.median,
      mib * 1e3 / theirs.max, mib * 1e3 / theirs.min, ratio, ratio >= 0.9 ? "" : "  MISSED");
  setenv(kPortVariable, std::to_string(server().port()).c_str(), 1);
  std::vector<double> peaks;
  for (int i = 0; i < 3; ++i)
    peaks.push_back(bench_support::peak_growth_bytes("read") / static_cast<double>(kImageBytes));
  const auto peak = bench_support::spread(peaks);
  std::printf(
      "peak resident memory of one read above the figure before it: %.2f (%.2f..%.2f) x the image, 3 runs "
      "(target <= 1.30)%s\n",
      peak.median, peak.min, peak.max, peak.median <= 1.3 ? "" : "  MISSED");
  benchmark::Shutdown();
  return 0;
}
