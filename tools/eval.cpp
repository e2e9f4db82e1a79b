/*
 * Runs the requested entry point on the case's variables and reports what it wrote, as a text
 * table and, if asked, as JSON. evaluate chooses the path by entry name: kinetics entries go
 * through the targets of kineticsTargets, calculators through the library's own pointer, and
 * either path returns the exit status. Output buffers start filled with canaries, so an element
 * the routine left alone is told apart from a computed number. When the JSON goes to standard
 * output, the table moves to standard error so the two are not mixed.
 */
#include "tools/eval.hpp"

#include "standin/standin.hpp"
#include "tools/calculator_models.hpp"
#include "tools/kinetics_calls.hpp"
#include "tools/report.hpp"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>

namespace reformer::check {

namespace {

using nlohmann::json;

// A value as JSON: null when not written; a non-finite one, which has no JSON
// number, as its name ("nan", "inf", "-inf").
json value(double v) {
  // The canary is recognised by its bits and before any other test, so an unwritten element
  // becomes null whatever kind of number the canary is.
  if (sameBits(v, kCanary)) return nullptr;
  // NaN has to be tested before the sign: NaN > 0 is false, so it would otherwise be named "-inf".
  return std::isfinite(v) ? json(v) : json(std::isnan(v) ? "nan" : v > 0 ? "inf" : "-inf");
}
std::string shown(double v) {
  if (sameBits(v, kCanary)) return "(not written)";
  char text[40];
  // Seventeen significant digits are enough to read a double back unchanged. The longest text,
  // such as -1.7976931348623157e+308, has 24 characters and fits the buffer.
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

int emit(const json& out, const std::string& path) {
  if (path.empty()) return 0;
  const std::string text = out.dump(2) + "\n";
  if (path == "-") {
    std::fputs(text.c_str(), stdout);
    return 0;
  }
  std::ofstream file(path);
  file << text;
  // One test after the write also covers a file that could not be opened, because a failed stream
  // stays failed when written to.
  if (!file) {
    std::fprintf(stderr, "reformer-check: cannot write %s\n", path.c_str());
    return 2;
  }
  return 0;
}

// Equation targets carry reaction number 0, so asking for one of them together with a nonzero
// reaction selects nothing and ends with status 2. For the rate routine, no reaction number means
// one result per reaction of the case.
int evaluateKinetics(const support::Library& library, const Case& c, const EvalRequest& request) {
  if (request.mode != "R" && request.mode != "J" && request.mode != "S" && request.mode != "I") {
    std::fprintf(stderr, "reformer-check: --mode %s is no kinetics mode: R, J, S or I\n", request.mode.c_str());
    return 2;
  }
  const bool toStdout = request.jsonPath == "-";
  std::FILE* out = toStdout ? stderr : stdout;
  json results = json::array();
  std::size_t shownTargets = 0;
  for (const KineticsTarget& t : kineticsTargets(library, c)) {
    if (t.entry != request.entry || (request.reaction && *request.reaction != t.reaction)) continue;
    ++shownTargets;
    // Calls get a mutable vector, so each target works on its own copy and c.x stays the reference
    // for the before and after comparison below. That comparison covers both calls made here.
    std::vector<double> x = c.x;
    KineticsOutputs structure = t.outputs();
    t.call("S", x, structure);  // pairs the Jacobian values with their positions
    // The trace is created after the structure call, so the host calls listed are those of the
    // requested mode.
    Trace trace(true);
    trace.begin(t.entry, request.mode, t.label + " " + request.mode);
    KineticsOutputs o = t.outputs();
    t.call(request.mode, x, o);
    trace.end();

    json result{{"target", t.label}, {"count", o.count}};
    if (t.reaction) result["reaction"] = t.reaction;
    std::fprintf(out, "%s, mode \"%s\": entry count %lld\n", t.label.c_str(), request.mode.c_str(),
                 static_cast<long long>(o.count));
    json residuals = json::array();
    for (int64_t e = 0; e < t.equations; ++e) {
      const double v = o.residuals[static_cast<std::size_t>(e)];
      // JSON keeps an unwritten residual as null, so index e still means equation e + 1; the table
      // just leaves that line out.
      residuals.push_back(value(v));
      if (!sameBits(v, kCanary))
        std::fprintf(out, "  %s %s\n", t.reaction ? "rate" : ("residual " + std::to_string(e + 1)).c_str(),
                     shown(v).c_str());
    }
    result[t.reaction ? "rate" : "residuals"] = t.reaction ? residuals[0] : residuals;
    // The count comes from the routine and becomes a loop bound over the buffers, so it must fit
    // them first. With room for 1024 entries, a count of 1025 or -1 gives no entry table.
    const bool counted = o.count > 0 && o.holds(o.count);
    const char m = request.mode[0];
    if (counted && (m == 'J' || m == 'S')) {
      const KineticsOutputs& lists = m == 'S' ? o : structure;
      // Mode J gives values without positions, so value k is matched with entry k of the structure
      // call. That holds only if both counts agree: with 217 structure entries and 216 values,
      // each value is shown without a position and with equation 0.
      const bool paired = m == 'S' || lists.count == o.count;
      std::fprintf(out, "  %-6s %-8s %-36s %s\n", "entry", "equation", "position", m == 'J' ? "value" : "");
      json entries = json::array();
      for (std::size_t k = 0; k < static_cast<std::size_t>(o.count); ++k) {
        json entry{{"entry", k + 1}};
        std::string where = "(no structure entry)";
        if (paired) {
          entry["equation"] = lists.equation(k);
          entry["position"] = lists.positions[k];
          where = c.describe(lists.positions[k]);
        }
        if (m == 'J') entry["value"] = value(o.jacobian[k]);
        std::fprintf(out, "  %-6zu %-8lld %-36s %s\n", k + 1,
                     paired ? static_cast<long long>(lists.equation(k)) : 0LL, where.c_str(),
                     m == 'J' ? shown(o.jacobian[k]).c_str() : "");
        entries.push_back(entry);
      }
      result["entries"] = entries;
    }
    json changed = json::array();
    for (std::size_t k = 0; k < x.size(); ++k)
      if (!sameBits(x[k], c.x[k])) {
        changed.push_back({{"position", k + 1}, {"before", value(c.x[k])}, {"after", value(x[k])}});
        std::fprintf(out, "  %s: %s -> %s\n", c.describe(static_cast<int64_t>(k + 1)).c_str(), shown(c.x[k]).c_str(),
                     shown(x[k]).c_str());
      }
    result["written"] = changed;
    result["hostCalls"] = trace.lines();
    for (const std::string& line : trace.lines()) std::fprintf(out, "  host call: %s\n", line.c_str());
    results.push_back(result);
  }
  if (shownTargets == 0) {
    std::fprintf(stderr, "reformer-check: the case has no reaction %zu\n", request.reaction.value_or(0));
    return 2;
  }
  return emit({{"entry", request.entry}, {"mode", request.mode}, {"case", c.name}, {"results", results}},
              request.jsonPath);
}

int evaluateCalculator(const support::Library& library, const Case& c, const EvalRequest& request) {
  int64_t mode = 0;
  try {
    std::size_t used = 0;
    mode = std::stoll(request.mode, &used);
    // std::stoll stops at the first character it cannot use: "2x" gives 2 with one character used
    // out of two, and is rejected here. Empty and out-of-range text throws by itself and reaches
    // the same message.
    if (used != request.mode.size()) throw std::invalid_argument(request.mode);
  } catch (...) {
    std::fprintf(stderr, "reformer-check: a calculator mode is an integer (1, 2, 5, ...), not \"%s\"\n",
                 request.mode.c_str());
    return 2;
  }
  std::FILE* out = request.jsonPath == "-" ? stderr : stdout;
  // at() throws when the case has no input for this calculator. The model pointer below is
  // dereferenced untested because evaluate has already found it non-null.
  const std::vector<double>& x = c.calculators.at(request.entry).x;
  const CalculatorModel& model = *calculatorModel(request.entry);
  std::vector<double> f(static_cast<std::size_t>(model.residuals), kCanary);
  Trace trace(true);
  trace.begin(request.entry, request.mode, request.entry + " mode " + request.mode);
  // The routine gets the address of this copy and may change it, so the requested mode is kept
  // apart and both are reported.
  int64_t m = mode;
  {
    // The marker lives only in this block, so the crash handler does not take the reporting that
    // follows for library code.
    const InLibrary call;
    library.calculator(request.entry)(nullptr, nullptr, x.data(), f.data(), &m);
  }
  trace.end();
  std::fprintf(out, "%s, mode %lld: mode after the call %lld\n", request.entry.c_str(), static_cast<long long>(mode),
               static_cast<long long>(m));
  json residuals = json::array();
  const auto defined = model.definedVariables();
  for (std::size_t k = 0; k < f.size(); ++k) {
    // Stays 0 for a residual that the model pairs with no variable.
    int64_t variable = 0;
    for (const auto& [fk, xj] : defined)
      if (fk == static_cast<int64_t>(k + 1)) variable = xj;
    residuals.push_back({{"f", k + 1}, {"defines", variable}, {"value", value(f[k])}});
    if (!sameBits(f[k], kCanary))
      std::fprintf(out, "  f(%zu) -> x(%lld): %s\n", k + 1, static_cast<long long>(variable), shown(f[k]).c_str());
  }
  for (const std::string& line : trace.lines()) std::fprintf(out, "  host call: %s\n", line.c_str());
  return emit({{"entry", request.entry},
               {"mode", mode},
               {"modeAfter", m},
               {"case", c.name},
               {"residuals", residuals},
               {"hostCalls", trace.lines()}},
              request.jsonPath);
}

}  // namespace

int evaluate(const support::Library& library, const Case& c, const EvalRequest& request) {
  for (const char* e : kKineticsEntries)
    if (request.entry == e) return evaluateKinetics(library, c, request);
  if (calculatorModel(request.entry) != nullptr) return evaluateCalculator(library, c, request);
  std::fprintf(stderr, "reformer-check: no entry point named \"%s\"\n", request.entry.c_str());
  return 2;
}

}  // namespace reformer::check
