// What the tests, the check tool, the benchmarks and the fuzz targets share
// to set up a call and to read what it left: the canaries that fill outputs
// (and unread inputs), comparison by bits, and the one variable vector layout
// that the kinetics fixtures lay their descriptor over.
#pragma once

#include <bit>
#include <cstdint>

namespace reformer::support {

// A double canary: a signalling NaN. No arithmetic produces it (an operation
// on it gives a quiet NaN), so a slot that still holds it was not written, and
// a value computed from it is no canary.
inline constexpr uint64_t kCanaryBits = 0x7ff4dead0000beefull;
inline constexpr double kCanary = std::bit_cast<double>(kCanaryBits);
// An integer canary, for entry counts, structure lists and unread descriptor words.
inline constexpr int64_t kIntCanary = 0x5a5a5a5a5a5a5a5a;

inline constexpr uint64_t bitsOf(double d) { return std::bit_cast<uint64_t>(d); }
// Bitwise equality, so that NaN results and signed zeros compare exactly.
inline constexpr bool sameBits(double a, double b) { return bitsOf(a) == bitsOf(b); }
inline constexpr bool isCanary(double d) { return bitsOf(d) == kCanaryBits; }

// Positions of the blocks in the kinetics fixtures' variable vector, counted
// from 1: descriptor word 2 is P, 3 the species block, 5 and 6 k and K, 7 the
// reactor-wide block, 8 the parameters, 9, 11 and 12 the copy and ratio
// equations' variables.
struct Layout {
  static constexpr int64_t P = 1, k = 2, K = 3;
  static constexpr int64_t species = 11;      // c(1) .. c(60) at x(11) .. x(70)
  static constexpr int64_t reactorWide = 71;  // g(1) .. g(8) at x(71) .. x(78)
  static constexpr int64_t parameters = 81;   // p(1) .. p(40) at x(81) .. x(120)
  static constexpr int64_t copy = 121;        // the copy equation's variable
  static constexpr int64_t ratio = 122;       // the ratio equation's variable
  static constexpr int64_t divisor = 123;     // the ratio equation's divisor
  static constexpr int64_t size = 130;

  static constexpr int64_t c(int64_t i) { return species + i - 1; }
  static constexpr int64_t g(int64_t j) { return reactorWide + j - 1; }
  static constexpr int64_t p(int64_t n) { return parameters + n - 1; }
};

}  // namespace reformer::support
