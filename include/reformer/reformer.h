/*
 * reformer: equation library of a catalytic reformer for an equation-oriented
 * process simulator (the host).
 *
 * This header is the whole binary interface:
 *   - the twelve routines the library exports, with their exact argument lists;
 *   - the six host services the library calls and a host must provide.
 *
 * Calling convention (all routines):
 *   - every argument is passed by reference;
 *   - integers are 8-byte signed (int64_t), reals are double;
 *   - a logical is an 8-byte word whose lowest bit is tested; the library itself
 *     passes true as all bits set (REFORMER_TRUE, -1) and false as 0
 *     (REFORMER_FALSE);
 *   - a character argument is the address of its characters, and its length is
 *     appended as a by-value int64_t after all other arguments;
 *   - a character result comes back through a caller-supplied buffer whose
 *     address and by-value length are passed first;
 *   - positions in the host's vectors are counted from 1;
 *   - arguments that a routine does not read are `const void*` and may be null.
 */
#ifndef REFORMER_REFORMER_H
#define REFORMER_REFORMER_H

#include <stdint.h>

#if defined(_WIN32) || defined(__CYGWIN__)
#  if defined(REFORMER_BUILDING_LIBRARY)
#    define REFORMER_API __declspec(dllexport)
#  else
#    define REFORMER_API __declspec(dllimport)
#  endif
#  if defined(REFORMER_BUILDING_HOST)
#    define REFORMER_HOST_API __declspec(dllexport)
#  else
#    define REFORMER_HOST_API __declspec(dllimport)
#  endif
#else
#  define REFORMER_API __attribute__((visibility("default")))
#  define REFORMER_HOST_API __attribute__((visibility("default")))
#endif

/* The logicals the library passes, and a host may pass: true is all bits set. */
#define REFORMER_TRUE (-INT64_C(1))
#define REFORMER_FALSE INT64_C(0)

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------ */
/* Host services: provided by the host process, called by the library.      */
/* ------------------------------------------------------------------------ */

/* Text of a host keyword ("MDIR" or "MDL"), blank-padded into `result`. */
REFORMER_HOST_API void HOST_CHAR(char* result, int64_t result_length,
                                 const char* keyword, int64_t keyword_length);

/* Model registration and every-call handshake. The host may rewrite any
 * argument; the library reads back `word` and `mode`. */
REFORMER_HOST_API void HOST_MODLINIT(int64_t* word, char* name, int64_t* word_a,
                                     int64_t* word_b, int64_t* word_c,
                                     int64_t* mode, int64_t name_length);

/* Square root of *x. */
REFORMER_HOST_API double HOST_DSQRT(const double* x);

/* e raised to *x. */
REFORMER_HOST_API double HOST_DEXP(const double* x);

/* Writes the host quantity Z (one finite double). */
REFORMER_HOST_API void HOST_GET_Z(double* z);

/* Guarded power: *value = (*base) ** (*exponent), guarded for bases below
 * *tolerance. With *want_derivatives true it also writes the derivatives with
 * respect to the base and to the exponent; with it false it leaves both
 * derivative outputs untouched. */
REFORMER_HOST_API void HOST_EXTPOW(const double* base, const double* exponent,
                                   double* value, double* d_base,
                                   double* d_exponent, const double* tolerance,
                                   const int64_t* want_derivatives);

/* ------------------------------------------------------------------------ */
/* Kinetics entry points.                                                    */
/* Mode letters (first character of `mode`): "R" rate or residuals,         */
/* "J" Jacobian values, "S" structure, "I" initial values.                   */
/* Descriptor: array of int64_t; word N holds a position in x.               */
/* ------------------------------------------------------------------------ */

/* The descriptor's words, counted from 1 (word N is element N - 1). Each
 * holds a position of x, counted from 1. Words 1, 4 and 10 are read by no
 * routine; word 3 has one role per routine. */
#define REFORMER_WORD_PRESSURE 2          /* P, the rates' pressure          */
#define REFORMER_WORD_SPECIES 3           /* c(1): species i at w3 + i - 1   */
#define REFORMER_WORD_SOURCE 3            /* the copy equation's source      */
#define REFORMER_WORD_NUMERATOR 3         /* the ratio equation's numerator  */
#define REFORMER_WORD_RATE_COEFFICIENT 5  /* k                               */
#define REFORMER_WORD_EQUILIBRIUM 6       /* K                               */
#define REFORMER_WORD_REACTOR_WIDE 7      /* g(1): g(j) at w7 + j - 1        */
#define REFORMER_WORD_PARAMETERS 8        /* p(1): p(n) at w8 + n - 1        */
#define REFORMER_WORD_COPY 9              /* the copy, x(w9) = x(w3)         */
#define REFORMER_WORD_RATIO 11            /* the ratio, x(w11) = x(w3)/x(w12) */
#define REFORMER_WORD_DIVISOR 12          /* the ratio equation's divisor    */
#define REFORMER_DESCRIPTOR_WORDS 12      /* words any routine may read      */

/* Rate of one reaction of the reaction network (types 1 to 10). */
REFORMER_API void QX_KIRNOX_UKINRATE(
    const char* mode, const void* unused2, const void* unused3,
    const void* unused4, const int64_t* reaction_type,
    const int64_t* reversible, const int64_t* reverse_rate,
    const int64_t* reactant_count, const int64_t* reactants,
    const void* unused10, const int64_t* product_count,
    const int64_t* products, const double* product_exponents,
    const int64_t* descriptor, const double* x, double* rate,
    double* jacobian, int64_t* entry_count, int64_t* structure,
    int64_t mode_length);

/* The eight reactor-wide equations (217 Jacobian entries). */
REFORMER_API void QX_KIRNOX_UKINGEQN(
    const char* mode, const void* unused2, const void* unused3,
    const int64_t* descriptor, double* x, const void* unused6,
    double* residuals, double* jacobian, int64_t* entry_count,
    int64_t* equations, int64_t* positions, int64_t mode_length);

/* The copy equation x(w9) = x(w3) (2 Jacobian entries). */
REFORMER_API void QX_KIRNOX_UKINCEQN(
    const char* mode, const void* unused2, const void* unused3,
    const void* unused4, const int64_t* descriptor, double* x,
    const void* unused7, double* residual, double* jacobian,
    int64_t* entry_count, int64_t* equations, int64_t* positions,
    int64_t mode_length);

/* The ratio equation x(w11) * x(w12) = x(w3) (3 Jacobian entries). */
REFORMER_API void QX_KIRNOX_UKINREQN(
    const char* mode, const void* unused2, const void* unused3,
    const void* unused4, const void* unused5, const int64_t* descriptor,
    double* x, const void* unused8, double* residual, double* jacobian,
    int64_t* entry_count, int64_t* equations, int64_t* positions,
    int64_t mode_length);

/* ------------------------------------------------------------------------ */
/* Calculator models. Modes: 1 initialisation, 2 residuals, 5 name;          */
/* the library sets -1 when an initialisation is refused.                     */
/*                                                                            */
/* Each routine keeps state for the life of the loaded library (its          */
/* initialisation count and model name; NETCALC also its working gravities),  */
/* shared by every block that uses it, without locks. Calls into one          */
/* calculator routine must not overlap (from several threads, or re-entered   */
/* from inside a host service): overlapping calls are not detected and fail   */
/* silently, with wrong residuals, and more than ten initialisations may be   */
/* accepted. Calls into different routines may overlap.                       */
/* ------------------------------------------------------------------------ */

#define REFORMER_CALCULATOR(name)                                              \
  REFORMER_API void name(const void* unused1, const void* unused2,            \
                         const double* x, double* f, int64_t* mode)

REFORMER_CALCULATOR(LTENDC);   /* 206 split fractions            */
REFORMER_CALCULATOR(NETCALC);  /* 300 net product yields         */
REFORMER_CALCULATOR(ISOMCALC); /* 18 isomer distribution         */
REFORMER_CALCULATOR(OCTCALC);  /* 6 blended octane numbers       */
REFORMER_CALCULATOR(REACT_AC); /* 124 reaction log factors       */
REFORMER_CALCULATOR(REACT_BC); /* 225 reaction class factors     */
REFORMER_CALCULATOR(REACT_CC); /* 114 reaction scaling factors   */
REFORMER_CALCULATOR(TST);      /* 26 tube heat transfer          */

#undef REFORMER_CALCULATOR

/* Function types, for hosts that resolve the routines at run time. */
typedef void reformer_ukinrate_fn(const char*, const void*, const void*,
                                  const void*, const int64_t*, const int64_t*,
                                  const int64_t*, const int64_t*,
                                  const int64_t*, const void*, const int64_t*,
                                  const int64_t*, const double*,
                                  const int64_t*, const double*, double*,
                                  double*, int64_t*, int64_t*, int64_t);
typedef void reformer_ukingeqn_fn(const char*, const void*, const void*,
                                  const int64_t*, double*, const void*,
                                  double*, double*, int64_t*, int64_t*,
                                  int64_t*, int64_t);
typedef void reformer_ukinceqn_fn(const char*, const void*, const void*,
                                  const void*, const int64_t*, double*,
                                  const void*, double*, double*, int64_t*,
                                  int64_t*, int64_t*, int64_t);
typedef void reformer_ukinreqn_fn(const char*, const void*, const void*,
                                  const void*, const void*, const int64_t*,
                                  double*, const void*, double*, double*,
                                  int64_t*, int64_t*, int64_t*, int64_t);
typedef void reformer_calculator_fn(const void*, const void*, const double*,
                                    double*, int64_t*);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* REFORMER_REFORMER_H */
