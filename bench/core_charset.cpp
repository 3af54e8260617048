// Reply decoding of an 8 MiB body, side by side with a plain copy of the same bytes:
// a Gemini-style reply (a base64 image and some Chinese text) in UTF-8, as most
// gateways send it, and the same reply labelled and encoded as GBK.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>

#include "core/charset.h"

namespace {

constexpr std::size_t kBodyBytes = 8u << 20;
constexpr std::string_view kUtf8Type = "application/json; charset=UTF-8";
constexpr std::string_view kGbkType = "application/json; charset=gbk";

// "图片已生成，" in UTF-8 and in GBK.
constexpr std::string_view kChineseUtf8 = "\xE5\x9B\xBE\xE7\x89\x87\xE5\xB7\xB2\xE7\x94\x9F\xE6\x88\x90\xEF\xBC\x8C";
constexpr std::string_view kChineseGbk = "\xCD\xBC\xC6\xAC\xD2\xD1\xC9\xFA\xB3\xC9\xA3\xAC";

std::string reply(std::string_view chinese) {
  std::string text;
  while (text.size() < 64 * 1024) text.append(chinese);
  std::string body = R"({"candidates":[{"content":{"parts":[{"text":")" + text +
                     R"("},{"inlineData":{"mimeType":"image/png","data":")";
  constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::mt19937 rng(7);
  const std::string_view tail = R"("}}]},"finishReason":"STOP"}],"modelVersion":"gemini-3-pro-image"})";
  while (body.size() + tail.size() < kBodyBytes) body.push_back(kAlphabet[rng() % kAlphabet.size()]);
  body.append(tail);
  return body;
}

const std::string& utf8_reply() {
  static const std::string body = reply(kChineseUtf8);
  return body;
}

const std::string& gbk_reply() {
  static const std::string body = reply(kChineseGbk);
  return body;
}

// The decoded reply must still hold the whole image text.
bool decodes_whole(benchmark::State& state, const std::string& text) {
  if (text.size() >= kBodyBytes - 1024 * 1024 && text.ends_with(R"("modelVersion":"gemini-3-pro-image"})")) return true;
  state.SkipWithError("decoded text is short");
  return false;
}

// The baseline: the same bytes copied into a new string.
void copy(benchmark::State& state) {
  const std::string& body = utf8_reply();
  for (auto _ : state) {
    std::string text(body);
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}

// Decodes the body afresh on every run, as a reply read from a view is.
void decode_each_run(benchmark::State& state, const std::string& body, std::string_view type) {
  if (!decodes_whole(state, core::decode_text(body, type))) return;
  for (auto _ : state) {
    std::string text = core::decode_text(body, type);
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}

// A UTF-8 body read from a view: checked, then copied once.
void utf8_from_view(benchmark::State& state) { decode_each_run(state, utf8_reply(), kUtf8Type); }

// A UTF-8 body handed over: checked in place and moved through.
void utf8_moved(benchmark::State& state) {
  std::string body = utf8_reply();
  for (auto _ : state) {
    body = core::decode_body(std::move(body), kUtf8Type);
    benchmark::DoNotOptimize(body.data());
  }
  decodes_whole(state, body);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * utf8_reply().size()));
}

// A GBK body: decoded to UTF-8 in one pass.
void gbk(benchmark::State& state) { decode_each_run(state, gbk_reply(), kGbkType); }

}  // namespace

BENCHMARK(copy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(utf8_from_view)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(utf8_moved)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(gbk)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
