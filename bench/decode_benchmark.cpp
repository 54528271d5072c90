// Decoding throughput in bytes of Base64 text per second, for each kernel,
// on clean text, on text wrapped in lines of 76 with CRLF, of 64 with LF
// and of 1,000 with LF, on lines of 76 indented by two tabs (as in XML),
// and on lines of 76 with a stray space or tab after about one character in
// 100: 1 MiB of text stays in cache, 256 MiB streams from memory. memcpy of
// the same text into the same buffer is the machine's roof.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "conversion/base64/base64.h"

namespace {

using dovurur::Base64Decoder;
using dovurur::Base64Kernel;

constexpr std::size_t kInCache = std::size_t{1} << 20;
constexpr std::size_t kStreaming = std::size_t{256} << 20;

struct Layout {
  int id;
  std::size_t width;  // 0: one line
  const char* eol;    // with the next line's indent
  unsigned stray;     // one in `stray` characters is followed by white space
};
constexpr Layout kClean{0, 0, "", 0};
constexpr Layout kLines76{1, 76, "\r\n", 0};
constexpr Layout kLines64{2, 64, "\n", 0};
constexpr Layout kLines1000{3, 1000, "\n", 0};
constexpr Layout kIndented{4, 76, "\r\n\t\t", 0};
constexpr Layout kStray{5, 76, "\r\n", 100};

// Base64 text of `size` characters, line ends included.
const std::string& Text(std::size_t size, Layout layout) {
  static std::map<std::pair<std::size_t, int>, std::string> texts;
  std::string& text = texts[{size, layout.id}];
  if (text.empty()) {
    static const char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::uint64_t x = 88172645463325252ull;
    text.reserve(size);
    std::size_t column = 0;
    while (text.size() < size) {
      if (layout.width != 0 && column == layout.width) {
        text += layout.eol;
        column = 0;
        continue;
      }
      x ^= x << 13, x ^= x >> 7, x ^= x << 17;
      text += kAlphabet[x & 63];
      ++column;
      if (layout.stray != 0 && (x >> 8) % layout.stray == 0) text += " \t"[x >> 40 & 1];
    }
    text.resize(size);
  }
  return text;
}

// An output buffer touched once, so that page faults stay out of the figures.
unsigned char* Output(std::size_t size) {
  static std::vector<unsigned char> buffer;
  if (buffer.size() < size) buffer.assign(size, 1);
  return buffer.data();
}

void BM_Decode(benchmark::State& state, Base64Kernel kernel, Layout layout) {
  if (!dovurur::Base64KernelSupported(kernel)) {
    state.SkipWithError("this processor lacks the kernel");
    return;
  }
  const std::size_t size = static_cast<std::size_t>(state.range(0));
  const std::string& text = Text(size, layout);
  const std::size_t room = dovurur::Base64DecodeRoom(size);
  unsigned char* out = Output(room);
  for (auto _ : state) {
    Base64Decoder decoder(text.data(), text.size(), kernel);
    std::size_t n = decoder.Read(out, room);
    benchmark::DoNotOptimize(n);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(size));
}

// The whole-text call that returns a fresh vector: allocation and page
// faults included.
void BM_Base64Decode(benchmark::State& state) {
  const std::size_t size = static_cast<std::size_t>(state.range(0));
  const std::string& text = Text(size, kClean);
  for (auto _ : state) {
    auto bytes = dovurur::Base64Decode(text.data(), text.size());
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(size));
}

void BM_Memcpy(benchmark::State& state) {
  const std::size_t size = static_cast<std::size_t>(state.range(0));
  const std::string& text = Text(size, kClean);
  unsigned char* out = Output(size);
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
// Named BM_Decode/<kernel>_<layout>/<size>.
#define DECODE(kernel)                                                                            \
  BENCHMARK_CAPTURE(BM_Decode, kernel##_clean, Base64Kernel::k##kernel, kClean)->Apply(Sizes);    \
  BENCHMARK_CAPTURE(BM_Decode, kernel##_76crlf, Base64Kernel::k##kernel, kLines76)->Apply(Sizes); \
  BENCHMARK_CAPTURE(BM_Decode, kernel##_64lf, Base64Kernel::k##kernel, kLines64)->Apply(Sizes);   \
  BENCHMARK_CAPTURE(BM_Decode, kernel##_1000lf, Base64Kernel::k##kernel, kLines1000)              \
      ->Apply(Sizes);                                                                             \
  BENCHMARK_CAPTURE(BM_Decode, kernel##_indented, Base64Kernel::k##kernel, kIndented)             \
      ->Apply(Sizes);                                                                             \
  BENCHMARK_CAPTURE(BM_Decode, kernel##_stray, Base64Kernel::k##kernel, kStray)->Apply(Sizes)
DECODE(Scalar);
DECODE(Ssse3);
DECODE(Avx2);
DECODE(Avx512);
DECODE(Simd128);
BENCHMARK(BM_Base64Decode)->Apply(Sizes);

BENCHMARK_MAIN();
