// The six host services, exported from this shared object so that the model
// library, loaded with immediate binding, resolves them in the host process.
#include "services.hpp"

#include <reformer/reformer.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace reformer::host {

Power guardedPower(double base, double exponent, double tolerance) {
  // Written as a negation so that a NaN base takes this branch and comes out as NaN.
  if (!(base < tolerance)) {
    const double value = std::pow(base, exponent);
    // A base of 0 gets here only when the tolerance is not positive; for exponents below 1 the
    // formula would then be infinite.
    const double dBase = base == 0.0 ? 0.0 : exponent * std::pow(base, exponent - 1.0);
    return {value, dBase, base > 0.0 ? value * std::log(base) : 0.0};
  }
  // With tolerance 0.01, exponent 0.5 and base 0, the value at the tolerance is 0.1 and the slope
  // 5, which gives 0.1 - 0.05 = 0.05.
  const double atTolerance = std::pow(tolerance, exponent);
  const double slope = exponent * std::pow(tolerance, exponent - 1.0);
  const double logTolerance = std::log(tolerance);
  const double offset = base - tolerance;
  return {atTolerance + slope * offset, slope,
          atTolerance * logTolerance +
              std::pow(tolerance, exponent - 1.0) * offset * (1.0 + exponent * logTolerance)};
}

RunContext& RunContext::instance() {
  static RunContext context;
  return context;
}

void RunContext::recordHandshake(int64_t* word, const char* name, int64_t mode) {
  ++handshakes_;
  // The expected name is used up by the first mode 1 handshake, so a repeat counts as a handshake
  // but not as another registration.
  if (mode == 1 && !pendingBlock_.empty()) {
    // The length is bounded, so the name needs no terminator.
    registrations_.push_back({pendingBlock_, std::string(name, strnlen(name, 7)), *word});
    pendingBlock_.clear();
  }
}

int64_t RunContext::registrationsOf(const std::string& block) const {
  return std::count_if(registrations_.begin(), registrations_.end(),
                       [&](const Registration& r) { return r.block == block; });
}

}  // namespace reformer::host

using reformer::host::RunContext;

extern "C" {

void HOST_CHAR(char* result, int64_t result_length, const char* keyword, int64_t keyword_length) {
  const std::string key(keyword, static_cast<std::size_t>(std::max<int64_t>(keyword_length, 0)));
  const RunContext& context = RunContext::instance();
  // The key has to match exactly, trailing blanks included. The last branch makes the expression a
  // temporary copy, which the reference keeps alive.
  const std::string& text = key == "MDIR" ? context.modelDirectory()
                            : key == "MDL" ? context.modelName()
                                           : std::string();
  // Blank-padded or cut to the given length, without a terminator: "REFORMR" in a field of 10 is
  // followed by three blanks.
  for (int64_t i = 0; i < result_length; ++i)
    result[i] = i < static_cast<int64_t>(text.size()) ? text[static_cast<std::size_t>(i)] : ' ';
}

void HOST_MODLINIT(int64_t* word, char* name, int64_t*, int64_t*, int64_t*, int64_t* mode,
                   int64_t) {
  RunContext::instance().recordHandshake(word, name, *mode);
}

double HOST_DSQRT(const double* x) { return std::sqrt(*x); }

double HOST_DEXP(const double* x) { return std::exp(*x); }

void HOST_GET_Z(double* z) { *z = RunContext::instance().timeOnStream(); }

void HOST_EXTPOW(const double* base, const double* exponent, double* value, double* d_base,
                 double* d_exponent, const double* tolerance, const int64_t* want_derivatives) {
  const reformer::host::Power p = reformer::host::guardedPower(*base, *exponent, *tolerance);
  *value = p.value;
  // Only the lowest bit asks for derivatives; without it both outputs keep their old contents.
  if ((*want_derivatives & 1) != 0) {
    *d_base = p.dBase;
    *d_exponent = p.dExponent;
  }
}

}  // extern "C"
