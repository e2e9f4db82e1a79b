// The stand-in host: the six host services for running the library outside a
// simulator, with a call log and scripting for tests and tools.
//
// Guarded power rule (HOST_EXTPOW), with tolerance t:
//   base >= t (or not a number): value = base^e, d/dbase = e * base^(e-1),
//                                d/de = value * ln(base);
//   base <  t: the first-order extension of the power at t,
//              value = t^e + e * t^(e-1) * (base - t),
//              d/dbase = e * t^(e-1),
//              d/de = t^e ln t + t^(e-1) * (base - t) * (1 + e ln t),
//   which is continuous with its first derivatives at base = t, so finite
//   differences across the tolerance agree with the derivatives returned.
#pragma once

#include <reformer/reformer.h>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace reformer::standin {

enum class Service { Char, Modlinit, Dsqrt, Dexp, GetZ, Extpow };
const char* serviceName(Service s);

// One recorded host call. Only the fields of its service are meaningful.
struct Call {
  Service service;
  // HOST_EXTPOW: arguments, the output values found on entry and their addresses.
  double base = 0, exponent = 0, tolerance = 0;
  int64_t flag = 0;
  double valueOnEntry = 0, dBaseOnEntry = 0, dExponentOnEntry = 0;
  const double* valueAt = nullptr;
  const double* dBaseAt = nullptr;
  const double* dExponentAt = nullptr;
  // HOST_DSQRT, HOST_DEXP: argument (in `base`) and result; HOST_GET_Z: result.
  double result = 0;
  // HOST_MODLINIT: values on entry and the addresses handed over.
  int64_t word = 0;
  char name[7] = {};
  int64_t mode = 0;
  int64_t nameLength = 0;
  const int64_t* wordAt = nullptr;
  const int64_t* modeAt = nullptr;
  const char* nameAt = nullptr;
  int64_t wordA = 0, wordB = 0, wordC = 0;
  const int64_t* wordAAt = nullptr;
  const int64_t* wordBAt = nullptr;
  const int64_t* wordCAt = nullptr;
  // HOST_CHAR
  char keyword[16] = {};
  int64_t keywordLength = 0;
  int64_t resultLength = 0;
};

// Value and derivatives of the stand-in's guarded power.
struct PowerResult {
  double value, dBase, dExponent;
};
PowerResult power(double base, double exponent, double tolerance = 1.0e-4);

// Called on every HOST_MODLINIT after it is recorded; `number` counts the
// handshakes since reset(), from 1. It may rewrite any argument.
using ModlinitScript = std::function<void(int64_t number, int64_t* word, char* name,
                                          int64_t* wordA, int64_t* wordB, int64_t* wordC,
                                          int64_t* mode)>;

// Restores the defaults: Z = 1, "MDIR" = ".", "MDL" = "REFORMER", no script,
// derivatives always written, whole text buffers written, recording off,
// empty log, counters zero.
void reset();

void setZ(double z);
void setText(const std::string& keyword, const std::string& text);
void setModlinitScript(ModlinitScript script);
// Below the tolerance, leave the derivative outputs of HOST_EXTPOW unwritten.
void setLeaveDerivativesUnwrittenBelowTolerance(bool leave);
// HOST_CHAR writes at most the first `n` characters of the result buffer and
// leaves the rest as it found it, like a host that fills only part of it;
// negative: the whole buffer, blank-padded (the default).
void setCharWritesAtMost(int64_t n);

// The call log (bounded; calls past its capacity are counted, not stored).
void setRecording(bool on);
std::span<const Call> calls();
void clearCalls();

// The calls that call() makes, in order; the log is left empty and not
// recording.
template <typename F>
std::vector<Call> recordedCalls(F&& call) {
  clearCalls();
  setRecording(true);
  call();
  setRecording(false);
  const std::span<const Call> log = calls();
  std::vector<Call> recorded(log.begin(), log.end());
  clearCalls();
  return recorded;
}
// Calls of each service since reset(), counted whether or not recording is on.
int64_t callCount(Service s);

}  // namespace reformer::standin
