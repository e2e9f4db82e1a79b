/* The smallest host: provides the host services and solves the copy equation. */
#include <reformer/reformer.h>

#include <math.h>
#include <stdio.h>
#include <string.h>

void HOST_CHAR(char* result, int64_t result_length, const char* keyword, int64_t keyword_length) {
  (void)keyword;
  (void)keyword_length;
  /* Blanks fill the whole result and no terminating NUL follows, so only the length bounds the
     text. */
  memset(result, ' ', (size_t)result_length);
}
void HOST_MODLINIT(int64_t* word, char* name, int64_t* a, int64_t* b, int64_t* c, int64_t* mode,
                   int64_t name_length) {
  (void)word, (void)name, (void)a, (void)b, (void)c, (void)mode, (void)name_length;
}
double HOST_DSQRT(const double* x) { return sqrt(*x); }
double HOST_DEXP(const double* x) { return exp(*x); }
void HOST_GET_Z(double* z) { *z = 1.0; }
void HOST_EXTPOW(const double* base, const double* exponent, double* value, double* d_base,
                 double* d_exponent, const double* tolerance, const int64_t* want_derivatives) {
  (void)tolerance;
  *value = pow(*base, *exponent);
  /* Only the lowest bit asks for derivatives; with it clear, both outputs keep the caller's
     values. Base 4 and exponent 0.5 give value 2, d_base 0.25 and d_exponent 2 ln 4, about 2.77. */
  if (*want_derivatives & 1) {
    *d_base = *exponent * pow(*base, *exponent - 1.0);
    *d_exponent = *value * log(*base);
  }
}

int main(void) {
  /* Word 3 holds 1 and word 9 holds 2, counted from 1, so the equation solved is x(2) = x(1). */
  int64_t descriptor[12] = {0, 0, 1, 0, 0, 0, 0, 0, 2, 0, 0, 0};
  /* The residual and count start at -1, so a call that leaves them unwritten fails the check
     below. */
  double x[2] = {3.5, 0.0}, residual = -1.0, jacobian[2];
  int64_t count = -1, equations[2], positions[2];
  QX_KIRNOX_UKINCEQN("I", NULL, NULL, NULL, descriptor, x, NULL, &residual, jacobian, &count,
                     equations, positions, 1);
  /* Must follow "I", which sets x(2) to 3.5; before it the residual would be 0 - 3.5 = -3.5. */
  QX_KIRNOX_UKINCEQN("R", NULL, NULL, NULL, descriptor, x, NULL, &residual, jacobian, &count,
                     equations, positions, 1);
  /* Exact comparison holds because the value is copied, not computed, and 3.5 - 3.5 is exactly 0;
     "R" reports no Jacobian entries. */
  if (x[1] != 3.5 || residual != 0.0 || count != 0) {
    printf("consumer: copy equation gave x(2) = %g, residual %g\n", x[1], residual);
    return 1;
  }
  printf("consumer: ok\n");
  return 0;
}
