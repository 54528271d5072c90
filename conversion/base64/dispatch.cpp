// Which kernels this build and processor run, and the one a decoder uses.
#include "conversion/base64/base64.h"
#include "conversion/base64/kernel.h"

namespace dovurur {
namespace base64 {
namespace {

bool Always() { return true; }
#ifdef DOVURUR_BASE64_X86
#define DOVURUR_CPU_HAS(feature) __builtin_cpu_supports(#feature)
bool Ssse3Runs() { return DOVURUR_SSSE3_FEATURES(DOVURUR_CPU_HAS, &&); }
bool Avx2Runs() { return DOVURUR_AVX2_FEATURES(DOVURUR_CPU_HAS, &&); }
bool Avx512Runs() { return DOVURUR_AVX512_FEATURES(DOVURUR_CPU_HAS, &&); }
#endif

struct KernelInfo {
  Base64Kernel kernel;
  const char* name;
  bool (*runs)();     // null where this build lacks the kernel
  KernelEntry entry;  // null for the scalar kernel, which the loop runs itself
};

// Every kernel, slowest first within a build: the last that runs is the best.
constexpr KernelInfo kKernels[] = {
    {Base64Kernel::kScalar, "Scalar", Always, nullptr},
#ifdef DOVURUR_BASE64_X86
    {Base64Kernel::kSsse3, "Ssse3", Ssse3Runs, Ssse3Blocks},
    {Base64Kernel::kAvx2, "Avx2", Avx2Runs, Avx2Blocks},
    {Base64Kernel::kAvx512, "Avx512", Avx512Runs, Avx512Blocks},
#else
    {Base64Kernel::kSsse3, "Ssse3", nullptr, nullptr},
    {Base64Kernel::kAvx2, "Avx2", nullptr, nullptr},
    {Base64Kernel::kAvx512, "Avx512", nullptr, nullptr},
#endif
#ifdef __wasm_simd128__
    // The module is built for WebAssembly SIMD: whatever runs it runs these.
    {Base64Kernel::kSimd128, "Simd128", Always, Simd128Blocks},
#else
    {Base64Kernel::kSimd128, "Simd128", nullptr, nullptr},
#endif
};

const KernelInfo* Find(Base64Kernel kernel) {
  for (const KernelInfo& k : kKernels) {
    if (k.kernel == kernel) return &k;
  }
  return nullptr;
}

// A bit for each kernel that runs, by its place in kKernels; asked once.
unsigned Runnable() {
  static const unsigned runnable = [] {
#ifdef DOVURUR_BASE64_X86
    __builtin_cpu_init();
#endif
    unsigned bits = 0;
    for (unsigned i = 0; i < sizeof kKernels / sizeof kKernels[0]; ++i) {
      if (kKernels[i].runs != nullptr && kKernels[i].runs()) bits |= 1u << i;
    }
    return bits;
  }();
  return runnable;
}

}  // namespace

KernelEntry EntryOf(Base64Kernel kernel) {
  const KernelInfo* k = Find(kernel);
  return k != nullptr ? k->entry : nullptr;
}

}  // namespace base64

bool Base64KernelSupported(Base64Kernel kernel) {
  const base64::KernelInfo* k = base64::Find(kernel);
  return k != nullptr && (base64::Runnable() >> (k - base64::kKernels) & 1) != 0;
}

Base64Kernel Base64BestKernel() {
  Base64Kernel best = Base64Kernel::kScalar;
  for (const base64::KernelInfo& k : base64::kKernels) {
    if (Base64KernelSupported(k.kernel)) best = k.kernel;
  }
  return best;
}

const char* Base64KernelName(Base64Kernel kernel) {
  const base64::KernelInfo* k = base64::Find(kernel);
  return k != nullptr ? k->name : "Unknown";
}

}  // namespace dovurur
