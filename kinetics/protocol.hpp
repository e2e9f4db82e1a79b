// The kinetics call protocol: modes, the descriptor, and 1-based views of the
// host's vectors. Positions are the host's own numbering, counted from 1.
#pragma once

#include <reformer/reformer.h>

#include <cstddef>
#include <cstdint>

namespace reformer::kinetics {

// Only the first character of the mode argument is examined; lower case is
// not a mode.
enum class Mode { Residual, Jacobian, Structure, Initial, Other };

inline Mode modeOf(const char* mode) {
  switch (mode[0]) {
    case 'R': return Mode::Residual;
    case 'J': return Mode::Jacobian;
    case 'S': return Mode::Structure;
    case 'I': return Mode::Initial;
    default: return Mode::Other;
  }
}

// x(k), read only.
struct Vars {
  const double* base;
  double operator()(int64_t k) const { return base[k - 1]; }
};

// x(k), for the one mode ("I") that writes initial values into x.
struct MutableVars {
  double* base;
  double operator()(int64_t k) const { return base[k - 1]; }
  double& at(int64_t k) const { return base[k - 1]; }
};

// 1-based output arrays (Jacobian values, structure lists, residuals).
template <typename T>
struct Out {
  T* base;
  T& operator()(int64_t k) const { return base[k - 1]; }
};

// wN, the value of descriptor word N.
struct Descriptor {
  const int64_t* words;
  int64_t operator()(int n) const { return words[n - 1]; }
};

// start + i - 1 in the two's-complement wrapping of 64-bit words: a
// descriptor word or list entry near the largest integer is garbage from the
// host, and gives whatever position the wrapping gives, never an overflow.
inline int64_t offsetPosition(int64_t start, int64_t i) {
  return static_cast<int64_t>(static_cast<uint64_t>(start) + static_cast<uint64_t>(i) - 1u);
}

// The positions of the blocks that the descriptor names. Derived once per
// call; reading them never touches x.
struct Blocks {
  int64_t w2, w3, w5, w6, w7, w8;

  static Blocks of(Descriptor d) { return {d(2), d(3), d(5), d(6), d(7), d(8)}; }

  int64_t P() const { return w2; }                  //!< power variable
  int64_t k() const { return w5; }                  //!< rate coefficient
  int64_t K() const { return w6; }                  //!< equilibrium constant
  int64_t c(int64_t i) const { return offsetPosition(w3, i); }  //!< species i
  int64_t g(int64_t j) const { return offsetPosition(w7, j); }  //!< reactor-wide variable j
  int64_t p(int64_t n) const { return offsetPosition(w8, n); }  //!< parameter n
};

// The structure of an entry point that owns one equation: for each entry,
// equation 1 and the position that the entry's descriptor word names.
// Returns the entry count.
template <typename Entry, std::size_t N>
int64_t writeOneEquationStructure(const Entry (&entries)[N], Descriptor d, int64_t* equations,
                                  int64_t* positions) {
  for (std::size_t m = 0; m < N; ++m) {
    equations[m] = 1;
    positions[m] = d(entries[m].word);
  }
  return static_cast<int64_t>(N);
}

// q(u, d): u / d when d > 0, otherwise u itself.
inline double guardedQuotient(double u, double d) { return d > 0.0 ? u / d : u; }

// A logical argument is true when its lowest bit is set.
inline bool isTrue(const int64_t* logical) { return (*logical & 1) != 0; }

}  // namespace reformer::kinetics
