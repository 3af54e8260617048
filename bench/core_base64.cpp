// Base64 decode and encode of one 32 MiB buffer, side by side with OpenSSL's
// EVP_DecodeBlock / EVP_EncodeBlock on the same data. Both sides allocate their
// output on every run; the heap keeps freed blocks (no trimming, no separate
// mapping for large blocks) so that the figures measure the coding, not the
// kernel's first touch of fresh pages.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <openssl/evp.h>

#include <cstdint>
#include <random>
#include <string>

#include "core/base64.h"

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

const std::string& encoded() {
  static const std::string text = core::encode_base64(raw_bytes());
  return text;
}

void decode_ours(benchmark::State& state) {
  const std::string& text = encoded();
  for (auto _ : state) {
    auto bytes = core::decode_base64(text);
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void decode_openssl(benchmark::State& state) {
  const std::string& text = encoded();
  for (auto _ : state) {
    // Allocated per run, as the decoder above allocates its result.
    std::string out;
    out.resize_and_overwrite(text.size() / 4 * 3, [&](char* p, std::size_t) {
      return static_cast<std::size_t>(EVP_DecodeBlock(reinterpret_cast<unsigned char*>(p),
                                                      reinterpret_cast<const unsigned char*>(text.data()),
                                                      static_cast<int>(text.size())));
    });
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void encode_ours(benchmark::State& state) {
  const std::string& bytes = raw_bytes();
  for (auto _ : state) {
    auto text = core::encode_base64(bytes);
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void encode_openssl(benchmark::State& state) {
  const std::string& bytes = raw_bytes();
  for (auto _ : state) {
    // One byte more for the terminating zero that EVP_EncodeBlock writes.
    std::string out;
    out.resize_and_overwrite((bytes.size() + 2) / 3 * 4 + 1, [&](char* p, std::size_t) {
      return static_cast<std::size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(p),
                                                      reinterpret_cast<const unsigned char*>(bytes.data()),
                                                      static_cast<int>(bytes.size())));
    });
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

}  // namespace

BENCHMARK(decode_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(decode_openssl)->Unit(benchmark::kMillisecond);
BENCHMARK(encode_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(encode_openssl)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
