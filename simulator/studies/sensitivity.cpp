/*
 * Differentiates the summary quantities of a solved flowsheet with respect to groups of its data
 * variables. The Jacobian is evaluated and factorised once; each group then takes two residual
 * evaluations, one linear solve and two evaluations of the outputs. The model is the shared state:
 * residuals and outputs read whatever values it holds, so each stage perturbs it in place and puts
 * the solution back before the next.
 */
#include "sensitivity.hpp"

#include "flowsheet_system.hpp"

#include <equations/system.hpp>
#include <report/quantities.hpp>
#include <sparse/klu.hpp>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

namespace reformer::studies {

namespace {

struct Named {
  std::string name, unit;
  const host::Quantity* quantity;
};

// Entries point into q, so q must outlive the list; reactors and heaters are paired with the
// sheet's by position.
std::vector<Named> outputsOf(const host::Flowsheet& sheet, const host::SummaryQuantities& q) {
  std::vector<Named> out;
  for (std::size_t n = 0; n < q.reactors.size(); ++n) {
    const std::string& r = sheet.reactors[n].name;
    out.push_back({r + " inlet T", "K", &q.reactors[n].inletT});
    out.push_back({r + " outlet T", "K", &q.reactors[n].outletT});
    out.push_back({r + " coke", "kg/h", &q.reactors[n].coke});
  }
  for (std::size_t n = 0; n < q.heaters.size(); ++n) {
    const std::string& h = sheet.heaters[n].name;
    out.push_back({h + " duty", "MW", &q.heaters[n].duty});
    out.push_back({h + " wall T", "K", &q.heaters[n].wallT});
    out.push_back({h + " TST duty", "MW", &q.heaters[n].tstDuty});
  }
  out.push_back({"C5+ yield (mass)", "wt %", &q.c5plusWt});
  out.push_back({"C5+ yield (volume)", "LV %", &q.c5plusLv});
  out.push_back({"C5+ RON", "", &q.ron});
  out.push_back({"C5+ MON", "", &q.mon});
  out.push_back({"recycle H2 purity", "mol %", &q.recyclePurity});
  out.push_back({"H2 yield", "wt %", &q.hydrogenYield});
  out.push_back({"feed aromatics", "wt %", &q.aromaticsFeed});
  out.push_back({"reformate aromatics", "wt %", &q.aromaticsReformate});
  out.push_back({"recycle ratio", "", &q.recycleRatio});
  out.push_back({"H2/HC", "mol/mol", &q.h2hc});
  return out;
}

// The typical magnitude is a floor, so a variable at or near zero still gets a usable step.
double sizeOf(const host::Model& m, int64_t v) { return std::max(std::abs(m[v]), m.info(v).typical); }

}  // namespace

Sensitivities sensitivities(host::Flowsheet& sheet, const std::vector<std::string>& wrt) {
  std::vector<std::vector<int64_t>> moved;
  for (const std::string& name : wrt) moved.push_back(parameterVariables(sheet, name));

  host::Model& model = sheet.model();
  host::System system(model, model.allBlocks());
  const std::size_t n = static_cast<std::size_t>(system.size());
  std::vector<double> values(static_cast<std::size_t>(system.nonZeros()));
  // With nothing to move, evaluation and factorisation are skipped, so a singular Jacobian cannot
  // fail a request for values alone.
  if (!moved.empty()) system.jacobian(values.data());
  sparse::KluOptions options;
  options.shareAnalysis = true;
  sparse::Klu lu(system.pattern(), options);
  if (!moved.empty() && !lu.factorAfresh(values.data()))
    throw std::runtime_error("sensitivities: the Jacobian at the solution is singular at " +
                             system.columnName(lu.singularColumn()));

  const host::SummaryQuantities summary = host::summaryQuantities(sheet);
  const std::vector<Named> outputs = outputsOf(sheet, summary);
  Sensitivities result;
  for (const Named& o : outputs) {
    result.outputs.push_back(o.name);
    result.units.push_back(o.unit);
    result.values.push_back(host::value(*o.quantity, model));
  }
  result.wrt = wrt;
  result.derivative.assign(outputs.size(), std::vector<double>(wrt.size(), 0.0));

  // A copy, because model.x() itself is overwritten below.
  const std::vector<double> solution = model.x();
  std::vector<double> plus(n), minus(n), dx(n);
  for (std::size_t w = 0; w < moved.size(); ++w) {
    const std::vector<int64_t>& p = moved[w];
    // ∂F/∂p by central differences, every variable of p moved by h.
    double size = 0;
    // The largest member sets one step for the group: sizes 800 and 750 give h = 8e-4 for both.
    for (int64_t v : p) size = std::max(size, sizeOf(model, v));
    const double h = 1e-6 * size;
    for (int64_t v : p) model[v] = solution[static_cast<std::size_t>(v)] + h;
    system.residuals(plus.data());
    for (int64_t v : p) model[v] = solution[static_cast<std::size_t>(v)] - h;
    system.residuals(minus.data());
    for (int64_t v : p) model[v] = solution[static_cast<std::size_t>(v)];
    // The minus sign of -J⁻¹ ∂F/∂p is taken here, so the solve, which works in place, leaves dx/dp
    // in dx.
    for (std::size_t i = 0; i < n; ++i) dx[i] = -(plus[i] - minus[i]) / (2 * h);
    lu.solve(dx.data());

    // Along (dx/dp, 1) by a step t that moves no variable by more than 1e-6 of its size.
    double reach = 1.0 / size;
    // Takes the fastest relative change. With size 800, reach starts at 0.00125; an unknown of
    // size 100 with dx = 0.5 raises it to 0.005, so t = 2e-4 and that unknown moves by 1e-4.
    for (std::size_t c = 0; c < n; ++c)
      reach = std::max(reach, std::abs(dx[c]) / sizeOf(model, system.unknowns()[c]));
    const double t = 1e-6 / reach;
    // Restarts from the saved solution at each call, so the two sides share no rounding or
    // leftover displacement.
    auto at = [&](double s) {
      model.x() = solution;
      for (std::size_t c = 0; c < n; ++c) model[system.unknowns()[c]] += s * dx[c];
      for (int64_t v : p) model[v] += s;
      std::vector<double> y;
      for (const Named& o : outputs) y.push_back(host::value(*o.quantity, model));
      return y;
    };
    const std::vector<double> up = at(t), down = at(-t);
    // The next group's step sizes and residuals, and the caller, rely on the model being back at
    // its solution.
    model.x() = solution;
    for (std::size_t k = 0; k < outputs.size(); ++k) result.derivative[k][w] = (up[k] - down[k]) / (2 * t);
  }
  return result;
}

}  // namespace reformer::studies
