/* A minimal host for the reformer library, in C.
 *
 * A host provides the six HOST_* services from its own executable (exported:
 * link with -rdynamic, or CMake's ENABLE_EXPORTS), loads the library with
 * immediate binding so that the library's undefined services resolve to them,
 * and calls the routines it needs. This one asks the rate routine for one
 * reversible reaction of type 1 in modes "S" (structure), "R" (rate) and "J"
 * (Jacobian values), and checks every Jacobian value against a central
 * difference of "R". Exit status 0 when all agree.
 *
 *   example_host path/to/libreformer.so
 */
#include <reformer/reformer.h>

#include <dlfcn.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

/* ---- the host services ---------------------------------------------------- */

void HOST_CHAR(char* result, int64_t result_length, const char* keyword, int64_t keyword_length) {
  const char* text = keyword_length == 3 && memcmp(keyword, "MDL", 3) == 0 ? "EXAMPLE" : ".";
  size_t n = strlen(text) < (size_t)result_length ? strlen(text) : (size_t)result_length;
  memset(result, ' ', (size_t)result_length); /* blank-padded */
  memcpy(result, text, n);
}

/* Accepts every registration and handshake unchanged. */
void HOST_MODLINIT(int64_t* word, char* name, int64_t* word_a, int64_t* word_b, int64_t* word_c,
                   int64_t* mode, int64_t name_length) {
  (void)word, (void)name, (void)word_a, (void)word_b, (void)word_c, (void)mode, (void)name_length;
}

double HOST_DSQRT(const double* x) { return sqrt(*x); }
double HOST_DEXP(const double* x) { return exp(*x); }
void HOST_GET_Z(double* z) { *z = 1.0; }

/* Guarded power: below the tolerance t, the first-order extension at t. The
 * derivatives are written only when asked for. */
void HOST_EXTPOW(const double* base, const double* exponent, double* value, double* d_base,
                 double* d_exponent, const double* tolerance, const int64_t* want_derivatives) {
  const double b = *base, e = *exponent, t = *tolerance;
  if (b >= t) {
    *value = pow(b, e);
    if (*want_derivatives & 1) {
      *d_base = e * pow(b, e - 1.0);
      *d_exponent = *value * log(b);
    }
  } else {
    const double te = pow(t, e), te1 = pow(t, e - 1.0);
    *value = te + e * te1 * (b - t);
    if (*want_derivatives & 1) {
      *d_base = e * te1;
      *d_exponent = te * log(t) + te1 * (b - t) * (1.0 + e * log(t));
    }
  }
}

/* ---- one reaction --------------------------------------------------------- */

enum { kProducts = 2 };
enum { kMaxEntries = 10 + kProducts }; /* the most a type 1 to 4 writes: 10 + m */
enum { kSize = 110 };                  /* length of x */

/* Positions in x: P at 1, k at 2, K at 3, c(1..49) from 11, g(1..8) from 61,
 * p(1..40) from 71. Words 2, 3, 5, 6, 7 and 8 are the ones the rate reads. */
static const int64_t kDescriptor[12] = {0, 1, 11, 0, 2, 3, 61, 71, 0, 0, 0, 0};
static const int64_t kType = 1, kTrue = -1, kReactantCount = 1, kProductCount = kProducts;
static const int64_t kReactants[1] = {1};            /* species numbers in the c block, */
static const int64_t kProductList[kProducts] = {2, 3}; /* not positions of x              */
static const double kExponents[kProducts] = {1.0, 1.0};

static reformer_ukinrate_fn* rate_routine;

static int64_t rate_call(const char* mode, const double* x, double* rate, double* jacobian,
                         int64_t* structure) {
  int64_t count = -1;
  rate_routine(mode, NULL, NULL, NULL, &kType, &kTrue, &kTrue, &kReactantCount, kReactants, NULL,
               &kProductCount, kProductList, kExponents, kDescriptor, x, rate, jacobian, &count,
               structure, 1);
  return count;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s LIBRARY\n", argv[0]);
    return 2;
  }
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == NULL) {
    fprintf(stderr, "example_host: %s\n", dlerror());
    return 2;
  }
  rate_routine = (reformer_ukinrate_fn*)dlsym(library, "QX_KIRNOX_UKINRATE");
  if (rate_routine == NULL) {
    fprintf(stderr, "example_host: %s\n", dlerror());
    return 2;
  }

  double x[kSize] = {0}; /* x(k) is x[k - 1] */
  x[0] = 3.0, x[1] = 2.0, x[2] = 4.0;      /* P, k, K */
  x[10] = 0.8, x[11] = 0.5, x[12] = 0.25;  /* c(1), c(2), c(3) */
  x[60] = 1.2, x[61] = 0.9;                /* g(1), g(2) */
  x[78] = 0.7, x[83] = 2.0, x[84] = 1.3;   /* p(9), p(14), p(15) */

  int64_t structure[kMaxEntries];
  double jacobian[kMaxEntries], rate = 0.0, unused = 0.0;
  const int64_t entries = rate_call("S", x, &unused, jacobian, structure);
  rate_call("R", x, &rate, jacobian, structure);
  const int64_t values = rate_call("J", x, &unused, jacobian, structure);
  printf("rate %.17g, %lld structure entries, %lld Jacobian values\n", rate, (long long)entries,
         (long long)values);
  int failures = entries != values || entries != 9 + kProducts;

  for (int64_t e = 0; e < entries; ++e) {
    /* Entries at one position add up to the derivative with respect to it. */
    const int64_t position = structure[e];
    double derivative = 0.0;
    for (int64_t f = 0; f < entries; ++f)
      if (structure[f] == position) derivative += jacobian[f];
    const double saved = x[position - 1], h = 1e-6 * fmax(1.0, fabs(saved));
    double up = 0.0, down = 0.0;
    x[position - 1] = saved + h;
    rate_call("R", x, &up, jacobian, structure); /* "R" writes the rate alone */
    x[position - 1] = saved - h;
    rate_call("R", x, &down, jacobian, structure);
    x[position - 1] = saved;
    const double difference = (up - down) / (2.0 * h);
    const int agrees = fabs(derivative - difference) <= 1e-6 * fmax(1.0, fabs(difference));
    printf("x(%3lld)  J %-+14.9g central difference %-+14.9g%s\n", (long long)position,
           jacobian[e], difference, agrees ? "" : "  differs");
    failures += !agrees;
  }
  dlclose(library);
  printf("%s\n", failures ? "failed" : "passed");
  return failures ? 1 : 0;
}
