// A host whose services return at once, with the outputs the call protocol
// needs and nothing else: no log, no state, no arithmetic beyond writing a
// constant. The own-time benchmark links it in place of the stand-in, so that
// the time it measures is the library's own.
#include <reformer/reformer.h>

#include <cstdint>

extern "C" {

REFORMER_HOST_API void HOST_CHAR(char* result, int64_t result_length, const char*, int64_t) {
  for (int64_t i = 0; i < result_length; ++i) result[i] = ' ';  // a blank text
}

REFORMER_HOST_API void HOST_MODLINIT(int64_t*, char*, int64_t*, int64_t*, int64_t*, int64_t*,
                                     int64_t) {}  // accepts, changes nothing

REFORMER_HOST_API double HOST_DSQRT(const double*) { return 1.0; }

REFORMER_HOST_API double HOST_DEXP(const double*) { return 1.0; }

REFORMER_HOST_API void HOST_GET_Z(double* z) { *z = 1.0; }

REFORMER_HOST_API void HOST_EXTPOW(const double*, const double*, double* value, double* d_base,
                                   double* d_exponent, const double*,
                                   const int64_t* want_derivatives) {
  *value = 1.0;
  if ((*want_derivatives & 1) != 0) {
    *d_base = 0.5;
    *d_exponent = 0.25;
  }
}

}  // extern "C"
