// Typed wrappers over the host services.
//
// Every call site of the host's guarded power goes through these wrappers, so
// the conventions of that service live in one place: the tolerance 1.0e-4, the
// 8-byte logical flag (REFORMER_TRUE, all bits set, or REFORMER_FALSE), and
// zeroing every output that is read afterwards, so that an output the host
// leaves unwritten reads as 0.
#pragma once

#include <reformer/reformer.h>

#include <cstdint>

namespace reformer::host {

inline constexpr double kPowerTolerance = 1.0e-4;  // exact double, passed unchanged

// Value and both derivatives of one guarded power evaluation.
struct Power {
  double value;
  double dBase;      //!< derivative with respect to the base
  double dExponent;  //!< derivative with respect to the exponent
};

// pw(base, exponent): the guarded power, derivatives not requested.
inline double guardedPower(double base, double exponent) {
  const double tolerance = kPowerTolerance;
  const int64_t flag = REFORMER_FALSE;
  double value = 0.0;
  double unusedBase = 0.0;      // a value-only call leaves it untouched
  double unusedExponent = 0.0;  // a value-only call leaves it untouched
  HOST_EXTPOW(&base, &exponent, &value, &unusedBase, &unusedExponent, &tolerance, &flag);
  return value;
}

// The derivative places that a run of value-only calls shares: a value-only
// call leaves them untouched, and nobody reads them, so they are zeroed once.
struct SharedDerivativePlaces {
  double dBase = 0.0;
  double dExponent = 0.0;
};

// pw(base, exponent), derivatives not requested, writing no derivative place
// but those shared.
inline double guardedPower(double base, double exponent, SharedDerivativePlaces& places) {
  const double tolerance = kPowerTolerance;
  const int64_t flag = REFORMER_FALSE;
  double value = 0.0;
  HOST_EXTPOW(&base, &exponent, &value, &places.dBase, &places.dExponent, &tolerance, &flag);
  return value;
}

// pw(base, exponent) with both derivatives requested. Its outputs are read,
// so they are the call's own, zeroed before it and returned by value: the
// host is never handed the address of where the caller keeps them.
inline Power guardedPowerWithDerivatives(double base, double exponent) {
  const double tolerance = kPowerTolerance;
  const int64_t flag = REFORMER_TRUE;
  double value = 0.0;
  double dBase = 0.0;
  double dExponent = 0.0;
  HOST_EXTPOW(&base, &exponent, &value, &dBase, &dExponent, &tolerance, &flag);
  return {value, dBase, dExponent};
}

// pw_b(base, exponent): derivatives requested, only the base derivative read.
inline double guardedPowerBaseDerivative(double base, double exponent) {
  const double tolerance = kPowerTolerance;
  const int64_t flag = REFORMER_TRUE;
  double value = 0.0;
  double dBase = 0.0;
  double dExponent = 0.0;  // written by the host, never read
  HOST_EXTPOW(&base, &exponent, &value, &dBase, &dExponent, &tolerance, &flag);
  return dBase;
}

inline double exponential(double x) { return HOST_DEXP(&x); }
inline double squareRoot(double x) { return HOST_DSQRT(&x); }

inline double z() {
  double value = 0.0;
  HOST_GET_Z(&value);
  return value;
}

}  // namespace reformer::host
