// The checks of one kinetics target, in two parts over one shared context:
// the protocol checks (what "S", "J", "R", "I" and the ignored modes write,
// and where) and the numeric checks (Jacobian values against differences of
// "R", the variables that move each value, "R" after "I", a Newton solve).
#pragma once

#include "tools/case_file.hpp"
#include "tools/kinetics_calls.hpp"
#include "tools/report.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace reformer::check {

using Entry = std::pair<int64_t, int64_t>;  // (equation, position)

// The structure a target reported in mode "S", when it is usable.
struct Structure {
  bool usable = false;
  std::vector<Entry> entries;
};

// What both parts share: the target, its case, where findings go, and the
// structure once mode "S" has given it.
class TargetContext {
 public:
  TargetContext(const KineticsTarget& t, const Case& c, Report& report, Trace& trace)
      : t(t), c(c), report_(report), trace_(trace) {}

  const KineticsTarget& t;
  const Case& c;
  Structure structure;

  // Starts the trace of one check; `what` begins with its mode.
  void begin(const std::string& mode, const std::string& what) { trace_.begin(t.entry, mode, t.label + " " + what); }
  void end() { trace_.end(); }
  Row& row(const std::string& mode) { return report_.row(t.entry, mode); }
  void error(const std::string& mode, const std::string& message, const FindingFields& fields = {});
  void warning(const std::string& mode, const std::string& message, const FindingFields& fields = {});

  KineticsOutputs call(const std::string& mode, std::vector<double>& x) const;
  // "entries 3+5 (equation 1, x(45) c(35))": every entry at that pair.
  std::string entriesAt(const Entry& key) const;
  // "the rate" or "residual e".
  std::string residualName(int64_t equation) const;

 private:
  std::string prefix() const;
  Report& report_;
  Trace& trace_;
};

class ProtocolChecks {
 public:
  explicit ProtocolChecks(TargetContext& t) : t_(t) {}
  // Mode "S": counts, what it writes, its positions, the same for another x.
  Structure structure();
  // Mode "J": the outputs when they pair with the structure, nothing otherwise.
  std::optional<KineticsOutputs> jacobianCall();
  // Mode "R" writes its residuals and nothing else.
  void residualCall();
  // Mode "I" writes only the variables its equations define; x after it.
  std::vector<double> initialValues();
  // Modes that write nothing but the entry count 0.
  void ignoredMode(const std::string& mode);

 private:
  void expectXUnchanged(const std::string& mode, const std::vector<double>& x);
  bool countInRange(const std::string& mode, const KineticsOutputs& out);
  TargetContext& t_;
};

class NumericChecks {
 public:
  explicit NumericChecks(TargetContext& t) : t_(t) {}
  // Every "J" value against a central difference of "R".
  void jacobianValues(const KineticsOutputs& jacobian);
  // The variables that move each value, against the structure both ways.
  void dependencies();
  // "R" vanishes at the x that "I" gave.
  void residualsAfterInitialValues(const std::vector<double>& x);
  // A Newton solve of the target's equations from a perturbed start.
  void solve();
  std::optional<double> worstJacobianError() const {
    return compared_ ? std::optional<double>(worstError_) : std::nullopt;
  }

 private:
  TargetContext& t_;
  double worstError_ = 0;
  bool compared_ = false;
};

}  // namespace reformer::check
