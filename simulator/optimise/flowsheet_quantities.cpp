/*
 * Turns the flowsheet's summary quantities and the unit's margin into functions with a value and a
 * gradient over a BlockModel's columns. A term whose variable is a column reads x; the others are
 * frozen at the host model's value when the function is built, so a function has to be built again
 * once such a value changes. Weighted sums end up in hostLinear, while hostFunction builds a
 * quotient with its own gradient when the denominator moves with the columns. The public builders
 * need a flowsheet with calculators, except the margin, which needs the case's prices instead.
 */
#include "flowsheet_quantities.hpp"

#include <report/quantities.hpp>

#include <cmath>
#include <map>
#include <stdexcept>
#include <string>

namespace reformer::optimise {

using host::Flowsheet;
using host::Stream;

namespace {

// A host variable as a function's input: a column, or its current value.
struct Input {
  // Negative when the variable is no column of the model; read() then gives `value`, the number
  // taken when the function was built.
  int64_t column;
  double value;
};
Input input(const BlockModel& model, const host::Model& m, int64_t variable) {
  return {model.columnOf(variable), m[variable]};
}
double read(const double* x, const Input& in) { return in.column >= 0 ? x[in.column] : in.value; }

// sum_k coefficient_k * variable_k: the terms on columns, the rest a constant.
Function hostLinear(std::string name, const BlockModel& model, const host::Model& m,
                    const std::map<int64_t, double>& terms) {
  // The map holds one coefficient per host variable, so callers add repeated terms up under one
  // key before they come here. That matters because the solver refuses a function that lists a
  // column twice.
  std::vector<int64_t> columns;
  std::vector<double> coefficients;
  double constant = 0;
  for (const auto& [variable, coefficient] : terms) {
    const int64_t c = model.columnOf(variable);
    if (c >= 0) {
      columns.push_back(c);
      coefficients.push_back(coefficient);
    } else {
      constant += coefficient * m[variable];
    }
  }
  return linearFunction(std::move(name), columns, coefficients, constant);
}

// Decides which form hostFunction builds: a denominator without columns, or an empty one, is a
// constant.
bool hasColumns(const BlockModel& model, const host::Sum& sum) {
  for (const std::vector<host::Term>& group : sum)
    for (const host::Term& t : group)
      if (model.columnOf(t.variable) >= 0) return true;
  return false;
}

// A quantity of the summary as a function of the columns: a linear form when
// its denominator holds no column (each term's coefficient scale · factor ·
// weight / divisor / denominator), else the quotient with its gradient.
Function hostFunction(const host::Quantity& q, const BlockModel& model, const host::Model& m) {
  if (!hasColumns(model, q.denominator)) {
    // An empty denominator stands for 1; another is evaluated once, here, and stays fixed in the
    // coefficients.
    const double d = q.denominator.empty() ? 1.0 : host::sumValue(q.denominator, m);
    std::map<int64_t, double> terms;
    for (const std::vector<host::Term>& group : q.numerator)
      for (const host::Term& t : group) {
        const double c = q.scale * t.factor * t.weight / t.divisor;
        // Added, not assigned: a variable in two numerator terms with coefficients 2 and 3 gets
        // the one coefficient 5.
        terms[t.variable] += q.denominator.empty() ? c : c / d;
      }
    return hostLinear(q.name, model, m, terms);
  }
  struct Part {
    Input in;
    host::Term term;
    std::size_t slot;  // the gradient's entry of the term's column
  };
  std::vector<std::vector<Part>> numerator, denominator;
  Function f;
  f.name = q.name;
  std::map<int64_t, std::size_t> slots;
  std::vector<bool> repeated;  // a column a term before this one's already has
  // Gives each distinct column one gradient slot, in order of first appearance, across numerator
  // and denominator. Terms on columns 7, 9, 7 get slots 0, 1, 0 and the `repeated` flags false,
  // false, true; a term on no column gets no flag.
  auto parts = [&](const host::Sum& sum, std::vector<std::vector<Part>>& out) {
    for (const std::vector<host::Term>& group : sum) {
      out.emplace_back();
      for (const host::Term& t : group) {
        const Input in = input(model, m, t.variable);
        std::size_t slot = 0;
        if (in.column >= 0) {
          const auto [it, added] = slots.try_emplace(in.column, f.columns.size());
          if (added) f.columns.push_back(in.column);
          slot = it->second;
          repeated.push_back(!added);
        }
        out.back().push_back({in, t, slot});
      }
    }
  };
  // Numerator before denominator: the gradient counts through `repeated` in this order, so both
  // must change together.
  parts(q.numerator, numerator);
  parts(q.denominator, denominator);
  auto sum = [](const std::vector<std::vector<Part>>& s, const double* x) {
    double total = 0;
    for (const std::vector<Part>& group : s) {
      double part = 0;
      for (const Part& p : group) part += host::termValue(p.term, read(x, p.in));
      total += part;
    }
    return total;
  };
  const double scale = q.scale;
  // Captures by value, so the function keeps its own copies of the parts and does not depend on
  // the locals of this call.
  f.value = [=](const double* x) { return scale * sum(numerator, x) / sum(denominator, x); };
  // The quotient rule, term by term, with n already scaled. The first term on a slot assigns and
  // later ones add, so the caller need not clear g. With scale 1, n = 6, d = 3 and one column of
  // slope 1 in both sums, the slot is set to 1/3, then gets -6/9 added, and ends at -1/3.
  f.gradient = [=](const double* x, double* g) {
    const double n = scale * sum(numerator, x), d = sum(denominator, x);
    std::size_t k = 0;
    auto put = [&](std::size_t slot, double v) {
      if (repeated[k++]) g[slot] += v;
      else g[slot] = v;
    };
    for (const std::vector<Part>& group : numerator)
      for (const Part& p : group)
        if (p.in.column >= 0) put(p.slot, scale * p.term.factor * p.term.weight / p.term.divisor / d);
    for (const std::vector<Part>& group : denominator)
      for (const Part& p : group)
        if (p.in.column >= 0) put(p.slot, -n * (p.term.factor * p.term.weight / p.term.divisor) / (d * d));
  };
  return f;
}

}  // namespace

// Throws when the sheet has no calculators. The loop takes the first three heaters and reactors,
// matching the arrays of FlowsheetQuantities.
FlowsheetQuantities flowsheetQuantities(const Flowsheet& sheet, const BlockModel& model) {
  if (sheet.calculators.blocks.empty())
    throw std::invalid_argument("optimise and estimate need the flowsheet's calculators");
  const host::Model& m = sheet.model();
  const host::SummaryQuantities s = host::summaryQuantities(sheet);
  FlowsheetQuantities q;
  q.c5plusLv = hostFunction(s.c5plusLv, model, m);
  q.c5plusWt = hostFunction(s.c5plusWt, model, m);
  q.hydrogenYield = hostFunction(s.hydrogenYield, model, m);
  q.hydrogenPurity = hostFunction(s.recyclePurity, model, m);
  q.h2hc = hostFunction(s.h2hc, model, m);
  q.ron = hostFunction(s.ron, model, m);
  q.mon = hostFunction(s.mon, model, m);
  for (std::size_t n = 0; n < 3; ++n) {
    q.wallT[n] = hostFunction(s.heaters[n].wallT, model, m);
    q.outletT[n] = hostFunction(s.reactors[n].outletT, model, m);
    q.coke[n] = hostFunction(s.reactors[n].coke, model, m);
  }
  return q;
}

// Keyed by the quantity's name; were two listed quantities to share one, the later would replace
// the earlier.
std::map<std::string, Function> summaryFunctions(const Flowsheet& sheet, const BlockModel& model) {
  if (sheet.calculators.blocks.empty())
    throw std::invalid_argument("optimise and estimate need the flowsheet's calculators");
  const host::SummaryQuantities s = host::summaryQuantities(sheet);
  std::map<std::string, Function> out;
  for (const host::Quantity* q : host::listed(s)) out[q->name] = hostFunction(*q, model, sheet.model());
  return out;
}

Function marginFunction(const Flowsheet& sheet, const BlockModel& model) {
  const host::Model& m = sheet.model();
  const host::Network& net = sheet.network();
  const std::map<std::string, double>& prices = sheet.caseData().prices;
  // A price that is absent, infinite or NaN is refused by name, so it cannot spread through the
  // coefficients.
  auto price = [&](const std::string& name) {
    const auto it = prices.find(name);
    if (it == prices.end() || !std::isfinite(it->second))
      throw std::invalid_argument("the margin needs the case's price " + name);
    return it->second;
  };
  const double naphtha = price("naphtha_per_t"), reformate = price("reformate_per_t"), lpg = price("lpg_per_t"),
               fuelGas = price("fuel_gas_per_t"), hydrogen = price("hydrogen_per_t"),
               fired = price("fired_duty_per_MWh");
  // Terms in currency units per hour, divided by 1000 at the end.
  std::map<int64_t, double> terms;
  for (int i = 0; i < host::kSpecies; ++i) {
    const auto& species = net.species[static_cast<std::size_t>(i)];
    // A molar mass of 100 makes 0.1 t per kmol; at a price of 500 per t each kmol/h is then worth
    // 500 · 0.1 / 1000 = 0.05 thousand per hour.
    const double tonnes = species.molarMass / 1000.0;  // t per kmol
    const double value = species.carbon >= 5   ? reformate
                         : species.carbon >= 3 ? lpg
                         : species.carbon >= 1 ? fuelGas
                                               : hydrogen;
    for (const Stream* s : {&sheet.liquid, &sheet.netGas}) terms[s->flow(i)] += value * tonnes / 1000.0;
    terms[sheet.feed.flow(i)] -= naphtha * tonnes / 1000.0;
  }
  // 3.6e6 kJ/h is 1 MW, or 1 MWh in each hour: a duty of 7.2e6 at a price of 20 per MWh costs 2 ·
  // 20 / 1000 = 0.04 thousand per hour.
  for (const host::Heater& h : sheet.heaters) terms[h.duty] -= fired / 3.6e6 / 1000.0;  // kJ/h to MW
  return hostLinear("margin (k per h)", model, m, terms);
}

}  // namespace reformer::optimise
