// Decodes a fuzzer's bytes into the arguments a host might pass.
#pragma once

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <limits>

namespace reformer::fuzz {

// An output canary: a signalling NaN, which no arithmetic produces.
inline constexpr uint64_t kCanaryBits = 0x7ff4dead0000beefull;

class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  uint64_t bits(int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | (at_ < size_ ? data_[at_++] : 0);
    return v;
  }
  // An integer in [lo, hi].
  int64_t integer(int64_t lo, int64_t hi) {
    const uint64_t span = static_cast<uint64_t>(hi - lo) + 1;
    return lo + static_cast<int64_t>(bits(2) % span);
  }
  bool boolean() { return (bits(1) & 1) != 0; }
  // An 8-byte logical: mostly the library's own -1 and 0, sometimes any word.
  int64_t logical() {
    switch (bits(1) % 4) {
      case 0: return -1;
      case 1: return 0;
      default: return static_cast<int64_t>(bits(8));
    }
  }
  // A double: plausible values most of the time, special values otherwise.
  double real() {
    const uint64_t kind = bits(1) % 16;
    switch (kind) {
      case 0: return 0.0;
      case 1: return -0.0;
      case 2: return std::numeric_limits<double>::denorm_min() * static_cast<double>(bits(1) + 1);
      case 3: return std::numeric_limits<double>::infinity();
      case 4: return -std::numeric_limits<double>::infinity();
      case 5: return std::numeric_limits<double>::quiet_NaN();
      case 6: return -1.0 - static_cast<double>(bits(1));
      case 7: return 1.0e-4;  // the power tolerance
      case 8: {
        uint64_t raw = bits(8);
        if (raw == kCanaryBits) raw ^= 1;  // the canary never comes from the host
        double d;
        std::memcpy(&d, &raw, sizeof d);
        return d;
      }
      default: return 0.01 + static_cast<double>(bits(2)) / 4096.0;  // 0.01 .. 16
    }
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

inline double canary() {
  double d;
  std::memcpy(&d, &kCanaryBits, sizeof d);
  return d;
}
inline uint64_t bitsOf(double d) { return std::bit_cast<uint64_t>(d); }
// Bitwise equality, so that NaN results and signed zeros compare exactly.
inline bool same(double a, double b) { return bitsOf(a) == bitsOf(b); }
inline bool isCanary(double d) { return bitsOf(d) == kCanaryBits; }
inline constexpr int64_t kIntCanary = 0x5a5a5a5a5a5a5a5a;

[[noreturn]] inline void fail(const char* what) {
  std::fprintf(stderr, "invariant violated: %s\n", what);
  __builtin_trap();
}
#define REFORMER_FUZZ_CHECK(condition) \
  do {                                  \
    if (!(condition)) ::reformer::fuzz::fail(#condition); \
  } while (0)

}  // namespace reformer::fuzz
