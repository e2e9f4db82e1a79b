// What each mode of a kinetics target writes, and where.
#include "tools/kinetics_target_check.hpp"

#include <cstring>
#include <set>

namespace reformer::check {

// Reactions are numbered from 1 and the case's list from 0, so reaction 2 reads c.reactions[1].
// Number 0 marks a target that is no single reaction and gives an empty prefix.
std::string TargetContext::prefix() const {
  return t.reaction ? "reaction " + std::to_string(t.reaction) + " (" + c.reactions[t.reaction - 1].name + "): " : "";
}

void TargetContext::error(const std::string& mode, const std::string& message, const FindingFields& fields) {
  report_.error(t.entry, mode, prefix() + message, fields);
}

void TargetContext::warning(const std::string& mode, const std::string& message, const FindingFields& fields) {
  report_.warning(t.entry, mode, prefix() + message, fields);
}

// Each call takes its own outputs from the target, so whatever a check finds written came from
// this one call. x goes in by reference: callers pass a copy of the case's x and compare it with
// the original afterwards.
KineticsOutputs TargetContext::call(const std::string& mode, std::vector<double>& x) const {
  KineticsOutputs out = t.outputs();
  t.call(mode, x, out);
  return out;
}

// Collects every index that holds the pair, because a structure may list the same pair more than
// once. Indices 2 and 4 come out as "entries 3+5"; a pair that is not listed leaves the number
// blank.
std::string TargetContext::entriesAt(const Entry& key) const {
  std::vector<std::size_t> at;
  for (std::size_t m = 0; m < structure.entries.size(); ++m)
    if (structure.entries[m] == key) at.push_back(m + 1);
  std::string s = at.size() > 1 ? "entries " : "entry ";
  for (std::size_t i = 0; i < at.size(); ++i) s += (i ? "+" : "") + std::to_string(at[i]);
  return s + " (equation " + std::to_string(key.first) + ", " + c.describe(key.second) + ")";
}

// With a single reaction there is one value to speak of, so the equation number is ignored.
std::string TargetContext::residualName(int64_t equation) const {
  return t.reaction ? std::string("the rate") : "residual " + std::to_string(equation);
}

namespace {

// Counts the outputs that are no longer canaries, from `first` on.
std::size_t writtenDoubles(const std::vector<double>& v, std::size_t first = 0) {
  // Starting at the entry count n makes this a test for writes past the end, and starting at 0 a
  // test for writes at all. A start at or beyond the size counts nothing.
  std::size_t n = 0;
  for (std::size_t i = first; i < v.size(); ++i) n += !sameBits(v[i], kCanary);
  return n;
}
std::size_t writtenIntegers(const std::vector<int64_t>& v, std::size_t first = 0) {
  std::size_t n = 0;
  for (std::size_t i = first; i < v.size(); ++i) n += v[i] != kIntCanary;
  return n;
}
// Leaves out the entry count and x, which the callers test on their own because their rules differ
// by mode.
bool wroteAnyList(const KineticsOutputs& out) {
  return writtenDoubles(out.residuals) || writtenDoubles(out.jacobian) || writtenIntegers(out.positions) ||
         writtenIntegers(out.equations);
}

}  // namespace

// Stops at the first changed value, so a mode that overwrites all of x gives one finding and not
// one per variable. Positions are reported from 1: a change in x[0] is position 1.
void ProtocolChecks::expectXUnchanged(const std::string& mode, const std::vector<double>& x) {
  for (std::size_t k = 0; k < x.size(); ++k)
    if (!sameBits(x[k], t_.c.x[k])) {
      t_.error(mode, "mode " + mode + " wrote into " + t_.c.describe(static_cast<int64_t>(k + 1)),
               {.position = static_cast<int64_t>(k + 1)});
      return;
    }
}

// Must pass before the count is cast to an unsigned size and used as an index, since a negative
// count would turn into a huge one. A count still at its canary is reported as not written.
bool ProtocolChecks::countInRange(const std::string& mode, const KineticsOutputs& out) {
  if (out.holds(out.count)) return true;
  t_.error(mode, "mode " + mode + " gives entry count " +
                     (out.count == kIntCanary ? std::string("(not written)") : std::to_string(out.count)));
  return false;
}

// Returns the structure without storing it; jacobianCall and entriesAt read t_.structure, so the
// caller has to put the result there first. The early returns hand back an empty structure with
// usable still false.
Structure ProtocolChecks::structure() {
  Structure s;
  std::vector<double> x = t_.c.x;
  const KineticsOutputs out = t_.call("S", x);
  expectXUnchanged("S", x);
  if (!countInRange("S", out)) return s;
  const auto n = static_cast<std::size_t>(out.count);
  if (n == 0) {
    t_.error("S", "mode S gives entry count 0: no structure");
    return s;
  }
  if (writtenDoubles(out.jacobian) || writtenDoubles(out.residuals))
    t_.error("S", "mode S wrote a Jacobian value or a residual");
  // The first n slots are the mode's to write, so the count of changed slots starts at n.
  if (writtenIntegers(out.positions, n) || (out.hasEquationList && writtenIntegers(out.equations, n)))
    t_.error("S", "mode S wrote past its entry count " + std::to_string(n));
  // A bad entry clears this flag but does not end the loop, so all entries out of range are
  // reported in one run.
  bool usable = true;
  for (std::size_t m = 0; m < n; ++m) {
    const int64_t e = out.equation(m), k = out.positions[m];
    if (e < 1 || e > t_.t.equations) {
      t_.error("S", "entry " + std::to_string(m + 1) + " names equation " + std::to_string(e) + " of 1.." +
                        std::to_string(t_.t.equations),
               {.equation = e});
      usable = false;
    }
    if (k < 1 || k > t_.c.size()) {
      t_.error("S", "entry " + std::to_string(m + 1) + " names position " + std::to_string(k) + ", outside x(1.." +
                        std::to_string(t_.c.size()) + ")",
               {.equation = e, .position = k});
      usable = false;
    }
    // Entries out of range are kept too: the size of the list stays the count of mode S, which
    // jacobianCall compares with the count of mode J.
    s.entries.push_back({e, k});
  }
  // The structure may not depend on x: ask again with every value changed.
  std::vector<double> other = t_.c.x;
  // Scaling alone would leave zeros as they are, so a shift is added: 0 becomes 0.5 and 10 becomes
  // 14.2.
  for (double& v : other) v = v * 1.37 + 0.5;
  const KineticsOutputs again = t_.call("S", other);
  // The lists are compared only when the counts agree; the second count is then as valid as the
  // first, and n indexes both outputs.
  if (again.count != out.count) {
    t_.error("S", "mode S gives " + std::to_string(again.count) + " entries for another x, " + std::to_string(n) +
                      " for the case's");
  } else {
    for (std::size_t m = 0; m < n; ++m)
      if (again.positions[m] != out.positions[m] || again.equation(m) != out.equation(m)) {
        t_.error("S", "entry " + std::to_string(m + 1) + " differs for another x: (" +
                          std::to_string(again.equation(m)) + ", " + std::to_string(again.positions[m]) +
                          ") against (" + std::to_string(out.equation(m)) + ", " + std::to_string(out.positions[m]) +
                          ")",
                 {.equation = out.equation(m), .position = out.positions[m]});
        break;
      }
  }
  // Speaks only of the ranges of equations and positions. Stray writes or a difference for another
  // x are errors, yet they leave the structure usable.
  s.usable = usable;
  return s;
}

// Value m of mode J belongs to entry m of the structure, which is why the outputs are withheld
// when the counts differ or the structure is not usable. Stray writes are reported but do not
// withhold them.
std::optional<KineticsOutputs> ProtocolChecks::jacobianCall() {
  std::vector<double> x = t_.c.x;
  KineticsOutputs out = t_.call("J", x);
  expectXUnchanged("J", x);
  if (!countInRange("J", out)) return std::nullopt;
  const auto n = static_cast<std::size_t>(out.count);
  const std::size_t listed = t_.structure.entries.size();
  if (n != listed) t_.error("J", "mode J gives " + std::to_string(n) + " entries, mode S " + std::to_string(listed));
  if (writtenDoubles(out.jacobian, n)) t_.error("J", "mode J wrote past its entry count " + std::to_string(n));
  if (writtenIntegers(out.positions) || writtenIntegers(out.equations) || writtenDoubles(out.residuals))
    t_.error("J", "mode J wrote a structure entry or a residual");
  if (!t_.structure.usable || n != listed) return std::nullopt;
  return out;
}

void ProtocolChecks::residualCall() {
  std::vector<double> x = t_.c.x;
  const KineticsOutputs out = t_.call("R", x);
  expectXUnchanged("R", x);
  if (out.count != 0) t_.error("R", "mode R gives entry count " + std::to_string(out.count) + ", not 0");
  const auto equations = static_cast<std::size_t>(t_.t.equations);
  // Slots 0 to equations - 1 must all have lost their canary; the test after the loop wants the
  // rest untouched. Only the first missing residual is reported.
  for (std::size_t e = 0; e < equations; ++e)
    if (sameBits(out.residuals[e], kCanary)) {
      t_.error("R", t_.residualName(static_cast<int64_t>(e + 1)) + " is not written",
               {.equation = static_cast<int64_t>(e + 1)});
      break;
    }
  if (writtenDoubles(out.residuals, equations) || writtenDoubles(out.jacobian) || writtenIntegers(out.positions) ||
      writtenIntegers(out.equations))
    t_.error("R", "mode R wrote outside its residuals");
}

// Findings for any mode but "I" share the row "other", while the message quotes the mode that was
// really passed.
void ProtocolChecks::ignoredMode(const std::string& mode) {
  std::vector<double> x = t_.c.x;
  const KineticsOutputs out = t_.call(mode, x);
  const std::string row = mode == "I" ? "I" : "other";
  const std::string what = "mode \"" + mode + "\"";
  if (out.count != 0) t_.error(row, what + " gives entry count " + std::to_string(out.count) + ", not 0");
  if (wroteAnyList(out)) t_.error(row, what + " wrote an output besides the entry count");
  expectXUnchanged(row, x);
}

// The one check here that lets a mode change x, so it compares value by value instead of calling
// expectXUnchanged. The x it returns is handed back even when errors were found.
std::vector<double> ProtocolChecks::initialValues() {
  std::vector<double> x = t_.c.x;
  const KineticsOutputs out = t_.call("I", x);
  if (out.count != 0) t_.error("I", "mode I gives entry count " + std::to_string(out.count) + ", not 0");
  if (wroteAnyList(out)) t_.error("I", "mode I wrote an output besides the entry count and x");
  const std::set<int64_t> defined(t_.t.unknowns.begin(), t_.t.unknowns.end());
  for (std::size_t k = 0; k < x.size(); ++k) {
    const auto position = static_cast<int64_t>(k + 1);
    if (!sameBits(x[k], t_.c.x[k]) && !defined.count(position))
      t_.error("I", "mode I wrote into " + t_.c.describe(position) + ", which its equations do not define",
               {.position = position});
  }
  std::string kept;
  // Only a warning, because a mode that computed exactly the value the case already held looks the
  // same as one that wrote nothing.
  for (int64_t u : t_.t.unknowns)
    if (sameBits(x[static_cast<std::size_t>(u - 1)], t_.c.x[static_cast<std::size_t>(u - 1)]))
      kept += (kept.empty() ? "" : ", ") + t_.c.describe(u);
  if (!kept.empty()) t_.warning("I", "mode I left as they were: " + kept);
  return x;
}

}  // namespace reformer::check
