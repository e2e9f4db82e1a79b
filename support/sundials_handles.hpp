// SUNDIALS from C++: owners of its objects (each freed by its own function,
// on every path out), checks of its return codes that name the function and
// the code, and a guard for the C callbacks it calls, so that no exception
// ever unwinds through SUNDIALS' C frames.
#pragma once

#include <nvector/nvector_serial.h>
#include <sundials/sundials_context.h>
#include <sundials/sundials_linearsolver.h>
#include <sundials/sundials_matrix.h>
#include <sundials/sundials_nvector.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

namespace reformer::support::sundials {

struct ContextFree {
  void operator()(SUNContext context) const { SUNContext_Free(&context); }
};
struct VectorFree {
  void operator()(N_Vector v) const { N_VDestroy(v); }
};
struct MatrixFree {
  void operator()(SUNMatrix m) const { SUNMatDestroy(m); }
};
struct LinearSolverFree {
  void operator()(SUNLinearSolver s) const { SUNLinSolFree(s); }
};
// An integrator's or solver's memory, freed by KINFree, IDAFree, ...
template <void (*Free)(void**)>
struct MemoryFree {
  void operator()(void* memory) const { Free(&memory); }
};

// Declared in this order, they are freed in the reverse one: the memory of
// the solver first, the context last.
using Context = std::unique_ptr<std::remove_pointer_t<SUNContext>, ContextFree>;
using Vector = std::unique_ptr<std::remove_pointer_t<N_Vector>, VectorFree>;
using Matrix = std::unique_ptr<std::remove_pointer_t<SUNMatrix>, MatrixFree>;
using LinearSolver = std::unique_ptr<std::remove_pointer_t<SUNLinearSolver>, LinearSolverFree>;
template <void (*Free)(void**)>
using Memory = std::unique_ptr<void, MemoryFree<Free>>;

// Takes what a SUNDIALS constructor returned; throws if it made nothing.
template <class Handle>
Handle own(typename Handle::pointer made, const char* function) {
  if (!made) throw std::runtime_error(std::string(function) + " failed: nothing made");
  return Handle(made);
}

inline Context newContext() {
  SUNContext context = nullptr;
  const int code = SUNContext_Create(nullptr, &context);
  if (code != 0) throw std::runtime_error("SUNContext_Create failed: code " + std::to_string(code));
  return own<Context>(context, "SUNContext_Create");
}

inline Vector newSerialVector(sunindextype length, const Context& context) {
  return own<Vector>(N_VNew_Serial(length, context.get()), "N_VNew_Serial");
}

// A module's *GetReturnFlagName (or *GetLinReturnFlagName), which returns a
// string the caller frees.
using FlagNamer = char* (*)(long int);

inline std::string flagName(FlagNamer namer, long code) {
  const std::unique_ptr<char, decltype(&std::free)> name(namer(code), &std::free);
  return name ? std::string(name.get()) : "code " + std::to_string(code);
}

// Throws for a failure code (negative): "<function> failed: <code's name>".
inline void check(int code, const char* function, FlagNamer namer) {
  if (code < 0) throw std::runtime_error(std::string(function) + " failed: " + flagName(namer, code));
}

// Runs the body of a C callback. The first exception is kept and the
// callback returns `failure` (negative: an unrecoverable error, so that the
// solver stops); once one is kept, later calls return `failure` at once.
// After the SUNDIALS call returns, rethrow() raises the kept exception.
class CallbackGuard {
 public:
  template <class Body>
  int operator()(Body&& body, int failure = -1) noexcept {
    if (error_) return failure;
    try {
      return std::forward<Body>(body)();
    } catch (...) {
      error_ = std::current_exception();
      return failure;
    }
  }
  void rethrow() {
    if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
  }

 private:
  std::exception_ptr error_;
};

}  // namespace reformer::support::sundials
