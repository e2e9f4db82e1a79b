// The host services that this host provides to the model library, and the
// run-level context behind them.
//
// Guarded power (HOST_EXTPOW), tolerance t:
//   base >= t: value = base^e, d/dbase = e base^(e-1), d/de = value ln(base);
//   base <  t: the first-order extension of the power at t,
//              value = t^e + e t^(e-1) (base - t), d/dbase = e t^(e-1),
//              d/de = t^e ln t + t^(e-1) (base - t) (1 + e ln t),
//   continuous with both first derivatives at base = t, so that Newton's
//   derivatives and finite differences agree next to zero concentrations.
// Z (HOST_GET_Z) is the time on stream of the run, in hours; it is a number
// of the run, not a variable, and carries no Jacobian entry.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#if defined(__GNUC__)
#define REFORMER_HOST_SERVICES_API __attribute__((visibility("default")))
#else
#define REFORMER_HOST_SERVICES_API
#endif

namespace reformer::host {

struct Power {
  double value, dBase, dExponent;
};
REFORMER_HOST_SERVICES_API Power guardedPower(double base, double exponent, double tolerance);

// One registration of a calculator block, as the registration handshake saw it.
struct Registration {
  std::string block;  // the host's block name
  std::string model;  // the seven characters the model handed over
  int64_t count = 0;  // the model's initialisation count at the handshake
};

class REFORMER_HOST_SERVICES_API RunContext {
 public:
  static RunContext& instance();

  void setTimeOnStream(double hours) { timeOnStream_ = hours; }
  double timeOnStream() const { return timeOnStream_; }
  void setModelDirectory(std::string dir) { modelDirectory_ = std::move(dir); }
  const std::string& modelDirectory() const { return modelDirectory_; }

  // The text that HOST_CHAR gives for "MDL" during the next name call.
  void setModelName(std::string name) { modelName_ = std::move(name); }
  const std::string& modelName() const { return modelName_; }

  // The next handshake with mode 1 is the registration of `block`.
  void expectRegistration(std::string block) { pendingBlock_ = std::move(block); }
  void recordHandshake(int64_t* word, const char* name, int64_t mode);
  const std::vector<Registration>& registrations() const { return registrations_; }
  int64_t registrationsOf(const std::string& block) const;
  int64_t handshakes() const { return handshakes_; }

 private:
  double timeOnStream_ = 0.0;
  std::string modelDirectory_ = ".";
  std::string modelName_ = "REFORMR";
  std::string pendingBlock_;
  std::vector<Registration> registrations_;
  int64_t handshakes_ = 0;
};

}  // namespace reformer::host
