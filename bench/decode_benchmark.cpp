// Decoding throughput in bytes of Base64 text per second, for each kernel:
// 1 MiB of text stays in cache, 256 MiB streams from memory. memcpy of the
// same text into the same buffer is the machine's roof.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "conversion/base64.h"

namespace {

using dovurur::Base64Decoder;
using dovurur::Base64Path;

constexpr std::size_t kInCache = std::size_t{1} << 20;
constexpr std::size_t kStreaming = std::size_t{256} << 20;

// Clean Base64 text of `size` characters, optionally wrapped at 76 with CRLF.
const std::string& Text(std::size_t size, bool wrapped) {
  static std::string texts[4];
  std::string& text = texts[(size == kStreaming ? 2 : 0) + (wrapped ? 1 : 0)];
  if (text.empty()) {
    static const char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::uint64_t x = 88172645463325252ull;
    text.resize(size);
    std::size_t column = 0;
    for (std::size_t i = 0; i < size; ++i) {
      if (wrapped && column == 76) {
        text[i] = '\r';
        if (++i < size) text[i] = '\n';
        column = 0;
        continue;
      }
      x ^= x << 13, x ^= x >> 7, x ^= x << 17;
      text[i] = kAlphabet[x & 63];
      ++column;
    }
  }
  return text;
}

// An output buffer touched once, so that page faults stay out of the figures.
unsigned char* Output(std::size_t size) {
  static std::vector<unsigned char> buffer;
  if (buffer.size() < Base64Decoder::MaxOutput(size))
    buffer.assign(Base64Decoder::MaxOutput(size), 1);
  return buffer.data();
}

void SetUp(benchmark::State& state, Base64Path path) {
  if (!dovurur::Base64PathSupported(path)) state.SkipWithError("this processor lacks the path");
}

void Decode(benchmark::State& state, Base64Path path, bool wrapped) {
  SetUp(state, path);
  const std::size_t size = static_cast<std::size_t>(state.range(0));
  const std::string& text = Text(size, wrapped);
  unsigned char* out = Output(size);
  for (auto _ : state) {
    Base64Decoder decoder(path);
    std::size_t n = decoder.Feed(text.data(), text.size(), out);
    n += decoder.Finish(out + n);
    benchmark::DoNotOptimize(n);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(size));
}

void BM_Scalar(benchmark::State& state) { Decode(state, Base64Path::kScalar, false); }
void BM_Ssse3(benchmark::State& state) { Decode(state, Base64Path::kSsse3, false); }
void BM_Avx2(benchmark::State& state) { Decode(state, Base64Path::kAvx2, false); }
void BM_ScalarWrapped(benchmark::State& state) { Decode(state, Base64Path::kScalar, true); }
void BM_BestWrapped(benchmark::State& state) { Decode(state, dovurur::Base64BestPath(), true); }

// The whole-text call that returns a fresh vector: allocation and page
// faults included.
void BM_Base64Decode(benchmark::State& state) {
  const std::size_t size = static_cast<std::size_t>(state.range(0));
  const std::string& text = Text(size, false);
  for (auto _ : state) {
    auto bytes = dovurur::Base64Decode(text.data(), text.size());
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(size));
}

void BM_Memcpy(benchmark::State& state) {
  const std::size_t size = static_cast<std::size_t>(state.range(0));
  const std::string& text = Text(size, false);
  unsigned char* out = Output(size * 4 / 3);
  for (auto _ : state) {
    std::memcpy(out, text.data(), text.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(size));
}

double Min(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }
double Max(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }

void Sizes(benchmark::internal::Benchmark* b) {
  b->Arg(kInCache)->Arg(kStreaming)->ComputeStatistics("min", Min)->ComputeStatistics("max", Max);
}

}  // namespace

BENCHMARK(BM_Memcpy)->Apply(Sizes);
BENCHMARK(BM_Scalar)->Apply(Sizes);
BENCHMARK(BM_Ssse3)->Apply(Sizes);
BENCHMARK(BM_Avx2)->Apply(Sizes);
BENCHMARK(BM_ScalarWrapped)->Apply(Sizes);
BENCHMARK(BM_BestWrapped)->Apply(Sizes);
BENCHMARK(BM_Base64Decode)->Apply(Sizes);

BENCHMARK_MAIN();
