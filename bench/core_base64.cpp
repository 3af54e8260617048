// Base64 decode and encode of one 32 MiB buffer, side by side with OpenSSL's
// EVP_DecodeBlock / EVP_EncodeBlock on the same data, each run allocating its output
// as the program's own callers do, with the heap as the program leaves it. Every
// output is checked against the known bytes or text once per run; the ratio of the
// medians of 5 runs is printed for each direction.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdint>
#include <random>
#include <string>

#include "core/base64.h"
#include "run_figures.h"

namespace {

constexpr std::size_t kBytes = 32u << 20;

const std::string& raw_bytes() {
  static const std::string bytes = [] {
    std::string b(kBytes, '\0');
    std::mt19937_64 rng(42);
    for (auto& c : b) c = static_cast<char>(rng());
    return b;
  }();
  return bytes;
}

// The reference text, from OpenSSL, so that neither side checks itself.
const std::string& encoded() {
  static const std::string text = [] {
    const std::string& bytes = raw_bytes();
    std::string out((bytes.size() + 2) / 3 * 4 + 1, '\0');
    out.resize(static_cast<std::size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                                        reinterpret_cast<const unsigned char*>(bytes.data()),
                                                        static_cast<int>(bytes.size()))));
    return out;
  }();
  return text;
}

std::string openssl_decode(const std::string& text) {
  std::string out;
  out.resize_and_overwrite(text.size() / 4 * 3, [&](char* p, std::size_t) {
    return static_cast<std::size_t>(EVP_DecodeBlock(reinterpret_cast<unsigned char*>(p),
                                                    reinterpret_cast<const unsigned char*>(text.data()),
                                                    static_cast<int>(text.size())));
  });
  // EVP_DecodeBlock keeps the bytes that padding stands for: drop them.
  const std::size_t padding = text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0;
  out.resize(out.size() - padding);
  return out;
}

std::string openssl_encode(const std::string& bytes) {
  std::string out;
  // One byte more for the terminating zero that EVP_EncodeBlock writes.
  out.resize_and_overwrite((bytes.size() + 2) / 3 * 4 + 1, [&](char* p, std::size_t) {
    return static_cast<std::size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(p),
                                                    reinterpret_cast<const unsigned char*>(bytes.data()),
                                                    static_cast<int>(bytes.size())));
  });
  return out;
}

// Runs `code` per iteration; the last output is compared with `expected` after timing.
template <class Code>
void measure(benchmark::State& state, const std::string& input, const std::string& expected, Code code) {
  std::string out;
  for (auto _ : state) {
    out = code(input);
    benchmark::DoNotOptimize(out);
  }
  if (out != expected) state.SkipWithError("wrong output");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

void decode_ours(benchmark::State& state) {
  measure(state, encoded(), raw_bytes(),
          [](const std::string& text) { return core::decode_base64(text).value_or(""); });
}
void decode_openssl(benchmark::State& state) { measure(state, encoded(), raw_bytes(), openssl_decode); }
void encode_ours(benchmark::State& state) {
  measure(state, raw_bytes(), encoded(), [](const std::string& bytes) { return core::encode_base64(bytes); });
}
void encode_openssl(benchmark::State& state) { measure(state, raw_bytes(), encoded(), openssl_encode); }

}  // namespace

BENCHMARK(decode_ours)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(decode_openssl)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(encode_ours)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(encode_openssl)->Unit(benchmark::kMillisecond)->Repetitions(5);

int main(int argc, char** argv) {
  if (!bench_support::run_benchmarks(argc, argv)) return 1;
  // No target of its own: the decoder serves every image the page sends; the ratio says
  // what it costs against a well-known implementation.
  bench_support::print_ratio("base64 decode of 32 MiB", "decode_ours", "decode_openssl", "OpenSSL", "ms", 1.0);
  bench_support::print_ratio("base64 encode of 32 MiB", "encode_ours", "encode_openssl", "OpenSSL", "ms", 1.0);
  benchmark::Shutdown();
  return 0;
}
