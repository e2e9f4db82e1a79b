/*
 * Gives the four kinetics routines, whose argument lists differ, one call shape of mode, variables
 * and outputs. Each target's closure holds its own copy of the descriptor and, for a rate, of the
 * reaction's lists, so it does not depend on the Case afterwards, but the library must stay
 * loaded. The rate targets come first in case order, then the three equation targets. A call does
 * not clear its outputs: canaries come from a new KineticsOutputs or from reset.
 */
#include "tools/kinetics_calls.hpp"

#include "tools/report.hpp"

#include <algorithm>

namespace reformer::check {

// hasEquationList keeps its value. A rate call sets it to false and the equation calls do not set
// it back, so an object used for a rate must not be passed on to an equation target.
void KineticsOutputs::reset() {
  std::fill(residuals.begin(), residuals.end(), kCanary);
  std::fill(jacobian.begin(), jacobian.end(), kCanary);
  std::fill(equations.begin(), equations.end(), kIntCanary);
  std::fill(positions.begin(), positions.end(), kIntCanary);
  count = kIntCanary;
}

namespace {

// Room for the entries of the equation entry points (the reactor-wide
// equations have 217), and for a reaction: a few per listed species and a
// fixed set of coefficients, exponents and reactor-wide variables.
constexpr std::size_t kEquationCapacity = 1024;
// Two reactants and two products give 64 + 4 * 4 = 80 entries.
std::size_t rateCapacity(const Reaction& r) { return 64 + 4 * (r.reactants.size() + r.products.size()); }

KineticsTarget rateTarget(const support::Library& library, const Case& c, std::size_t index) {
  const Reaction& r = c.reactions[index];
  KineticsTarget t;
  t.entry = "QX_KIRNOX_UKINRATE";
  t.reaction = index + 1;
  t.label = t.entry + " reaction " + std::to_string(index + 1) + " (" + r.name + ")";
  t.equations = 1;
  t.descriptor = c.descriptorOf(r);
  t.modes = {'S', 'J', 'R'};
  t.capacity = rateCapacity(r);
  // Lists padded to one entry at least: types 1 to 7 read the first reactant,
  // and a product count of 0 still passes a valid address.
  struct Lists {
    int64_t type, reversible, reactantCount, productCount;
    std::vector<int64_t> reactants, products;
    std::vector<double> exponents;
  };
  Lists lists{r.type, r.reversible ? REFORMER_TRUE : REFORMER_FALSE, static_cast<int64_t>(r.reactants.size()),
              static_cast<int64_t>(r.products.size()), r.reactants, r.products, r.exponents};
  // The counts above were taken from the case's own lists, so the padding lies beyond the length
  // the routine is told.
  lists.reactants.push_back(kIntCanary);
  lists.products.push_back(kIntCanary);
  lists.exponents.push_back(kCanary);
  auto* routine = library.ukinrate;
  const auto descriptor = t.descriptor;
  t.call = [routine, lists, descriptor](const std::string& mode, std::vector<double>& x,
                                        KineticsOutputs& out) {
    // This routine has no equation list to fill, so out.equations keeps what it held and
    // equation() must answer 1 instead of reading it.
    out.hasEquationList = false;
    const InLibrary call;
    // The reverse-rate flag equals the reversible flag: "R" then has the
    // reverse term exactly when "S" and "J" use the reverse layout.
    routine(mode.c_str(), nullptr, nullptr, nullptr, &lists.type, &lists.reversible, &lists.reversible,
            &lists.reactantCount, lists.reactants.data(), nullptr, &lists.productCount,
            lists.products.data(), lists.exponents.data(), descriptor.data(), x.data(),
            out.residuals.data(), out.jacobian.data(), &out.count, out.positions.data(),
            static_cast<int64_t>(mode.size()));
  };
  return t;
}

}  // namespace

std::vector<KineticsTarget> kineticsTargets(const support::Library& library, const Case& c) {
  std::vector<KineticsTarget> targets;
  for (std::size_t i = 0; i < c.reactions.size(); ++i) targets.push_back(rateTarget(library, c, i));

  KineticsTarget g;
  g.entry = g.label = "QX_KIRNOX_UKINGEQN";
  g.equations = 8;
  g.descriptor = c.descriptor;
  g.modes = {'S', 'J', 'R', 'I'};
  g.capacity = kEquationCapacity;
  // Word 7 is the first of eight consecutive positions: a value of 50 makes 50 to 57 the unknowns,
  // one for each of the eight residuals.
  for (int64_t j = 0; j < 8; ++j) g.unknowns.push_back(c.word(7) + j);
  g.call = [routine = library.ukingeqn, d = c.descriptor](const std::string& mode, std::vector<double>& x,
                                                          KineticsOutputs& out) {
    const InLibrary call;
    // Two null arguments stand before the descriptor here, three in the copy equation and four in
    // the ratio equation, so the argument lists cannot be exchanged. The last argument is the
    // length of the mode text passed first, and both must come from the same string.
    routine(mode.c_str(), nullptr, nullptr, d.data(), x.data(), nullptr, out.residuals.data(),
            out.jacobian.data(), &out.count, out.equations.data(), out.positions.data(),
            static_cast<int64_t>(mode.size()));
  };
  targets.push_back(g);

  KineticsTarget copy;
  copy.entry = copy.label = "QX_KIRNOX_UKINCEQN";
  copy.descriptor = c.descriptor;
  copy.modes = g.modes;
  copy.capacity = kEquationCapacity;
  // One unknown matches the default of one equation; the Newton solve refuses a target where the
  // two numbers differ.
  copy.unknowns = {c.word(9)};
  copy.call = [routine = library.ukinceqn, d = c.descriptor](const std::string& mode, std::vector<double>& x,
                                                             KineticsOutputs& out) {
    const InLibrary call;
    routine(mode.c_str(), nullptr, nullptr, nullptr, d.data(), x.data(), nullptr, out.residuals.data(),
            out.jacobian.data(), &out.count, out.equations.data(), out.positions.data(),
            static_cast<int64_t>(mode.size()));
  };
  targets.push_back(copy);

  KineticsTarget ratio;
  ratio.entry = ratio.label = "QX_KIRNOX_UKINREQN";
  ratio.descriptor = c.descriptor;
  ratio.modes = g.modes;
  ratio.capacity = kEquationCapacity;
  ratio.unknowns = {c.word(11)};
  ratio.call = [routine = library.ukinreqn, d = c.descriptor](const std::string& mode, std::vector<double>& x,
                                                              KineticsOutputs& out) {
    const InLibrary call;
    routine(mode.c_str(), nullptr, nullptr, nullptr, nullptr, d.data(), x.data(), nullptr,
            out.residuals.data(), out.jacobian.data(), &out.count, out.equations.data(),
            out.positions.data(), static_cast<int64_t>(mode.size()));
  };
  targets.push_back(ratio);
  return targets;
}

}  // namespace reformer::check
