// Each test plants one fault into a small named system and checks that the
// diagnostics find it and name it.
#include "analysis/engine.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace reformer::diagnostics {
namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

// Values by variable name, for writing equations as they read.
class Values {
 public:
  // Keeps a reference to the index and a view of the point, not copies, so a Values lives only for
  // one evaluation. A lookup goes through at(), so a misspelt variable name throws
  // std::out_of_range instead of reading some other value.
  Values(const std::map<std::string, std::size_t>& index, std::span<const double> x) : index_(index), x_(x) {}
  double operator()(const std::string& name) const { return x_[index_.at(name)]; }

 private:
  const std::map<std::string, std::size_t>& index_;
  std::span<const double> x_;
};

using Term = std::function<double(const Values&)>;

// Residual and derivatives are written separately and nothing derives one from the other. That
// lets a test spoil a derivative, or drop it, while the function itself stays right.
struct Equation {
  std::string name;
  Term residual;
  std::vector<std::pair<std::string, Term>> derivatives;  // the analytic row, by variable
};

// The member order matters to the brace lists below: {"out.F1", 2} gives a name and a value and
// leaves the variable free and unbounded on both sides.
struct Variable {
  std::string name;
  double value = 0;
  bool fixed = false;
  double lower = -inf, upper = inf;
};

// A small model written equation by equation, turned into a System.
struct Model {
  std::vector<Variable> variables;
  std::vector<Equation> equations;

  // The name must be present, since the search result is dereferenced directly; with equal names
  // the first wins. The reference lets a test edit the equation in place, before system() copies
  // it.
  Equation& equation(const std::string& name) {
    return *std::find_if(equations.begin(), equations.end(), [&](const Equation& e) { return e.name == name; });
  }
  Variable& variable(const std::string& name) {
    return *std::find_if(variables.begin(), variables.end(), [&](const Variable& v) { return v.name == name; });
  }
  // Same order as the columns of system(), so the two can be passed together to the diagnostics.
  std::vector<double> point() const {
    std::vector<double> x;
    for (const auto& v : variables) x.push_back(v.value);
    return x;
  }

  // Takes a snapshot: equations and derivative terms are copied into shared storage owned by the
  // callbacks. The System may outlive the Model, as with m.system() on a temporary, and later
  // edits to the Model do not reach it.
  System system() const {
    System s;
    auto index = std::make_shared<std::map<std::string, std::size_t>>();
    for (const auto& v : variables) {
      (*index)[v.name] = s.columnNames.size();
      s.columnNames.push_back(v.name);
      s.lower.push_back(v.lower);
      s.upper.push_back(v.upper);
      s.fixed.push_back(v.fixed);
    }
    // Entries in column order; the derivative that fills each.
    auto terms = std::make_shared<std::vector<Term>>();
    s.pattern.rows = std::ssize(equations);
    s.pattern.columns = std::ssize(variables);
    // Walks the variables outside and the equations inside, so the entries come out column by
    // column with rows ascending. Row index and term are pushed together, which keeps (*terms)[p]
    // the derivative for position p of the pattern; jacobian relies on this. Fixed variables get
    // their columns too.
    for (const auto& v : variables) {
      for (std::size_t i = 0; i < equations.size(); ++i)
        for (const auto& [name, term] : equations[i].derivatives)
          if (name == v.name) {
            s.pattern.rowIndex.push_back(static_cast<std::int64_t>(i));
            terms->push_back(term);
          }
      // Closes the column at the number of entries so far; a variable that appears in no
      // derivative list gets an empty column.
      s.pattern.columnStart.push_back(s.pattern.nonZeros());
    }
    for (const auto& e : equations) s.rowNames.push_back(e.name);
    auto rows = std::make_shared<std::vector<Equation>>(equations);
    // The return value says whether the function could be evaluated. These callbacks can always
    // answer; tests of failure replace them.
    s.residual = [index, rows](std::span<const double> x, std::span<double> f) {
      for (std::size_t i = 0; i < rows->size(); ++i) f[i] = (*rows)[i].residual(Values(*index, x));
      return true;
    };
    s.jacobian = [index, terms](std::span<const double> x, std::span<double> values) {
      for (std::size_t p = 0; p < terms->size(); ++p) values[p] = (*terms)[p](Values(*index, x));
      return true;
    };
    return s;
  }
};

Term constant(double c) {
  return [c](const Values&) { return c; };
}

// A feed, a first-order reactor at a set temperature, and its outlet; the
// rate constant is a parameter.
Model reactor() {
  Model m;
  m.variables = {{"feed.F", 10, false, 0, inf},  {"feed.x", 0.4, false, 0, 1},     {"R.k", 5, true, 0, inf},
                 {"R.T", 600, false, 300, 1000}, {"R.conv", 0.48, false, 0, 1},   {"out.F", 10, false, 0, inf},
                 {"out.xA", 0.21, false, 0, 1},  {"out.xB", 0.79, false, 0, 1}};
  // Captured by value in the rate equation and its three derivatives, so all of them use the same
  // temperature factor. Its own slope, e * 1000 / T^2, appears in the R.T derivative.
  auto e = [](const Values& v) { return std::exp(-1000 / v("R.T")); };
  auto set = [](const std::string& var, double value) {
    return Equation{"set." + var, [var, value](const Values& v) { return v(var) - value; }, {{var, constant(1)}}};
  };
  m.equations = {
      set("feed.F", 10),
      set("feed.x", 0.4),
      set("R.T", 600),
      {"R.rate",
       [e](const Values& v) { return v("R.conv") * (1 + v("R.k") * e(v)) - v("R.k") * e(v); },
       {{"R.conv", [e](const Values& v) { return 1 + v("R.k") * e(v); }},
        {"R.k", [e](const Values& v) { return (v("R.conv") - 1) * e(v); }},
        {"R.T", [e](const Values& v) { return (v("R.conv") - 1) * v("R.k") * e(v) * 1000 / (v("R.T") * v("R.T")); }}}},
      {"out.total",
       [](const Values& v) { return v("out.F") - v("feed.F"); },
       {{"out.F", constant(1)}, {"feed.F", constant(-1)}}},
      {"out.A",
       [](const Values& v) { return v("out.F") * v("out.xA") - v("feed.F") * v("feed.x") * (1 - v("R.conv")); },
       {{"out.F", [](const Values& v) { return v("out.xA"); }},
        {"out.xA", [](const Values& v) { return v("out.F"); }},
        {"feed.F", [](const Values& v) { return -v("feed.x") * (1 - v("R.conv")); }},
        {"feed.x", [](const Values& v) { return -v("feed.F") * (1 - v("R.conv")); }},
        {"R.conv", [](const Values& v) { return v("feed.F") * v("feed.x"); }}}},
      {"out.closure",
       [](const Values& v) { return v("out.xA") + v("out.xB") - 1; },
       {{"out.xA", constant(1)}, {"out.xB", constant(1)}}},
  };
  return m;
}

std::set<std::string> asSet(const std::vector<std::string>& names) { return {names.begin(), names.end()}; }

TEST(Diagnostics, WellPosedReactorHasNoFindings) {
  const auto m = reactor();
  const auto report = diagnose(m.system(), m.point());
  // Eight variables less the fixed R.k leave 7 unknowns for 7 equations.
  EXPECT_EQ(report.dof.value(), 0);
  EXPECT_EQ(report.dof.fixed, 1);
  EXPECT_EQ(report.structure.structuralRank, 7);
  EXPECT_TRUE(report.structure.underColumns.empty() && report.structure.overRows.empty());
  EXPECT_EQ(report.structure.squareBlocks, 7);  // a lower triangular chain of single equations
  const auto& n = report.numerics;
  EXPECT_EQ(n.skipped, "");
  ASSERT_TRUE(n.condition && n.conditionEquilibrated);
  EXPECT_GT(*n.condition, 1);
  EXPECT_TRUE(n.parallelRows.empty() && n.parallelColumns.empty() && n.bounds.empty() && n.badlyScaledRows.empty());
  ASSERT_TRUE(report.audit);
  EXPECT_EQ(report.audit->failure, "");
  // Three from the set equations, 3 from R.rate, 2 from out.total, 5 from out.A and 2 from
  // out.closure. The entry of the fixed R.k is counted as well.
  EXPECT_EQ(report.audit->entries, 15);
  EXPECT_LT(report.audit->colours, 8);  // columns without a common row are stepped together
  // One evaluation at the point itself, then a step up and a step down for each colour.
  EXPECT_EQ(report.audit->evaluations, 1 + 2 * report.audit->colours);
  EXPECT_EQ(report.audit->flagged, 0) << toText(report);
  EXPECT_TRUE(report.audit->missing.empty());
}

// One planted fault with the counts and the exact name sets the decomposition must give. The plant
// is a plain function pointer, so its lambda cannot capture. PrintTo makes a failing case print
// its description.
struct StructuralFault {
  const char* fault;
  void (*plant)(Model&);
  std::int64_t dof, rank;
  std::set<std::string> underRows, underColumns, overRows, overColumns;
  friend void PrintTo(const StructuralFault& c, std::ostream* out) { *out << c.fault; }
};

class StructuralFaults : public testing::TestWithParam<StructuralFault> {};

// Plants the fault before the System is built, then compares whole sets, so a name too many fails
// as surely as one left out.
TEST_P(StructuralFaults, AreNamedByTheDecomposition) {
  const auto& c = GetParam();
  auto m = reactor();
  c.plant(m);
  const auto system = m.system();
  EXPECT_EQ(degreesOfFreedom(system).value(), c.dof);
  const auto s = structure(system);
  EXPECT_EQ(s.structuralRank, c.rank);
  EXPECT_EQ(asSet(s.underRows), c.underRows);
  EXPECT_EQ(asSet(s.underColumns), c.underColumns);
  EXPECT_EQ(asSet(s.overRows), c.overRows);
  EXPECT_EQ(asSet(s.overColumns), c.overColumns);
  // A maximum matching leaves out one equation per surplus row, one variable per surplus column.
  EXPECT_EQ(s.unmatchedRows.size(), c.overRows.size() - c.overColumns.size());
  // With the set point equation gone, 4 under-determined columns face 3 rows, so one column stays
  // unmatched. Which one depends on the matching chosen, so the loops below ask only that it
  // belongs to the right part.
  EXPECT_EQ(s.unmatchedColumns.size(), c.underColumns.size() - c.underRows.size());
  for (const auto& row : s.unmatchedRows) EXPECT_TRUE(c.overRows.contains(row)) << row;
  for (const auto& column : s.unmatchedColumns) EXPECT_TRUE(c.underColumns.contains(column)) << column;
}

// The rows that the temperature reaches. Once R.T or R.k is free, these 3 equations must serve 4
// unknowns, while the feed equations and out.total keep their own unknowns and stay outside.
const std::set<std::string> chainRows = {"R.rate", "out.A", "out.closure"};

// The first two faults show in the count: 7 unknowns less 6 equations, and 8 less 7. The duplicate
// does not: it adds a surplus row and takes away the set point, so the count stays 0 while the
// rank falls to 6. Only the decomposition separates the two parts.
INSTANTIATE_TEST_SUITE_P(
    Reactor, StructuralFaults,
    testing::Values(
        StructuralFault{"missing set point equation",
                        [](Model& m) { std::erase_if(m.equations, [](const Equation& e) { return e.name == "set.R.T"; }); },
                        1, 6, chainRows, {"R.T", "R.conv", "out.xA", "out.xB"}, {}, {}},
        StructuralFault{"parameter made unknown", [](Model& m) { m.variable("R.k").fixed = false; }, 1, 7, chainRows,
                        {"R.k", "R.conv", "out.xA", "out.xB"}, {}, {}},
        StructuralFault{"duplicated equation",
                        [](Model& m) {
                          // Copies the whole equation, name included, over the set point. For that
                          // moment two equations are called set.feed.x, and a lookup by name would
                          // return the first, so the copy is renamed by its position.
                          m.equation("set.R.T") = m.equation("set.feed.x");
                          m.equations[2].name = "set.feed.x#2";
                        },
                        0, 6, chainRows, {"R.T", "R.conv", "out.xA", "out.xB"}, {"set.feed.x", "set.feed.x#2"},
                        {"feed.x"}}),
    [](const auto& info) {
      // GoogleTest accepts only letters, digits and underscores in the name of a parameterised
      // case, so the spaces must go.
      std::string name = info.param.fault;
      std::replace(name.begin(), name.end(), ' ', '_');
      return name;
    });

// The same fault as in the structural cases, seen through the numbers at the point instead of the
// pattern.
TEST(Diagnostics, DuplicatedEquationIsAlsoParallelAndSingular) {
  auto m = reactor();
  m.equation("set.R.T") = m.equation("set.feed.x");
  m.equations[2].name = "set.feed.x#2";
  const auto n = numerics(m.system(), m.point());
  ASSERT_EQ(n.parallelRows.size(), 1u);
  EXPECT_EQ(n.parallelRows[0].first, "set.feed.x");
  EXPECT_EQ(n.parallelRows[0].second, "set.feed.x#2");
  // Each copy has a single entry of 1, so the cosine is exact and needs no tolerance.
  EXPECT_EQ(n.parallelRows[0].cosine, 1.0);
  EXPECT_EQ(n.skipped, "numerically singular");
  EXPECT_TRUE(n.singularColumn.has_value());
  EXPECT_FALSE(n.condition.has_value());
  // The null space is named all the same: the two copies, one against the other.
  ASSERT_TRUE(n.shift.has_value());
  ASSERT_FALSE(n.smallest.empty());
  // The exact singular value is zero, so the value found through the shifted matrix must not
  // exceed the shift.
  EXPECT_LE(n.smallest[0].value, *n.shift);
  const auto& rows = n.smallest[0].rows;
  EXPECT_EQ(std::set<std::string>({rows[0].name, rows[1].name}), std::set<std::string>({"set.feed.x", "set.feed.x#2"}));
  // The combination that cancels is copy minus copy, about 0.707 and -0.707 after scaling to unit
  // length. Its overall sign is arbitrary, so only the opposition is checked. The third weight
  // must vanish, as no other row takes part.
  EXPECT_NEAR(rows[0].weight, -rows[1].weight, 1e-6);
  EXPECT_LT(std::fabs(rows[2].weight), 1e-6);
}

// A total balance written beside the species balances and their sum: every
// equation has its place in a matching and no two rows are parallel, but the
// five balances are dependent. Only the smallest singular value shows it.
TEST(Diagnostics, DependentBalancesAreNamedBySingularVectors) {
  Model m;
  m.variables = {{"out.F1", 2}, {"out.F2", 3}, {"out.F3", 5}, {"out.F", 10}, {"feed.x", 1}, {"aux.y1", 1}, {"aux.y2", 1}};
  // Builds the balance out.flow = share * feed.x, with its slope on feed.x equal to minus the
  // share. The shares 2, 3 and 5 add up to the 10 of the total balance, which is what makes the
  // rows dependent.
  auto balance = [](const std::string& flow, double share) {
    return Equation{"balance." + flow, [=](const Values& v) { return v("out." + flow) - share * v("feed.x"); },
                    {{"out." + flow, constant(1)}, {"feed.x", constant(-share)}}};
  };
  m.equations = {balance("F1", 2), balance("F2", 3), balance("F3", 5),
                 {"balance.sum", [](const Values& v) { return v("out.F") - v("out.F1") - v("out.F2") - v("out.F3"); },
                  {{"out.F", constant(1)}, {"out.F1", constant(-1)}, {"out.F2", constant(-1)}, {"out.F3", constant(-1)}}},
                 balance("F", 10),
                 {"set.y1", [](const Values& v) { return v("aux.y1") - 1; }, {{"aux.y1", constant(1)}}},
                 {"aux.link", [](const Values& v) { return v("aux.y2") - v("aux.y1") * v("feed.x"); },
                  {{"aux.y2", constant(1)}, {"aux.y1", [](const Values& v) { return -v("feed.x"); }},
                   {"feed.x", [](const Values& v) { return -v("aux.y1"); }}}}};
  // The aux equations are independent of the balances. They are there so that the singular vector
  // has rows it must leave out.
  const auto report = diagnose(m.system(), m.point());
  EXPECT_EQ(report.structure.structuralRank, 7);
  EXPECT_TRUE(report.numerics.parallelRows.empty());
  ASSERT_FALSE(report.numerics.smallest.empty());
  const auto& smallest = report.numerics.smallest[0];
  EXPECT_LT(smallest.value, 1e-9) << toText(report);
  std::set<std::string> involved;
  for (const auto& w : smallest.rows) involved.insert(w.name);
  EXPECT_EQ(involved, std::set<std::string>({"balance.F1", "balance.F2", "balance.F3", "balance.sum", "balance.F"}));
  // F1 + F2 + F3 + sum - F = 0 as rows, five coefficients of size 1, so each has weight 1/sqrt(5)
  // = 0.447 in the unit vector.
  for (const auto& w : smallest.rows) EXPECT_NEAR(std::fabs(w.weight), 1 / std::sqrt(5.0), 1e-6) << w.name;
  // The derivatives are right although the equations are dependent, so the audit must not report
  // this fault.
  EXPECT_EQ(report.audit->flagged, 0);
}

TEST(Diagnostics, NonFiniteEntryIsNamed) {
  auto m = reactor();
  auto& row = m.equation("R.rate").derivatives;
  // The logarithm of -600 is NaN. Only the derivative is replaced, so the residual stays finite
  // and the audit can still take its differences.
  std::find_if(row.begin(), row.end(), [](const auto& d) { return d.first == "R.T"; })->second =
      [](const Values& v) { return std::log(-v("R.T")); };
  const auto report = diagnose(m.system(), m.point());
  const std::vector<std::pair<std::string, std::string>> named = {{"R.rate", "R.T"}};
  EXPECT_EQ(report.numerics.nonFinite, named);
  EXPECT_EQ(report.numerics.skipped, "non-finite entries");
  // A row with a NaN has no usable size, and the report must list it here too instead of letting
  // it drop out of a comparison.
  ASSERT_EQ(report.numerics.badlyScaledRows.size(), 1u);
  EXPECT_EQ(report.numerics.badlyScaledRows[0].name, "R.rate");
  // A NaN compares false with any tolerance, so the audit has to flag it explicitly and place it
  // ahead of the finite errors.
  EXPECT_EQ(report.audit->flagged, 1);
  EXPECT_EQ(report.audit->worst[0].row, "R.rate");
  EXPECT_EQ(report.audit->worst[0].column, "R.T");
}

// The audit finds each fault with columns stepped together and one at a time.
struct AuditMode {
  // The mode's name becomes the suffix of the test name, so it must hold only letters, digits and
  // underscores.
  const char* name;
  bool coloured;
  friend void PrintTo(const AuditMode& c, std::ostream* out) { *out << c.name; }
};

class AuditFaults : public testing::TestWithParam<AuditMode> {};

// The true slope of out.A on R.conv is feed.F * feed.x = 10 * 0.4 = 4; the planted one is -4.
TEST_P(AuditFaults, WrongSignIsNamedFirst) {
  auto m = reactor();
  auto& row = m.equation("out.A").derivatives;
  auto& entry = *std::find_if(row.begin(), row.end(), [](const auto& d) { return d.first == "R.conv"; });
  entry.second = [](const Values& v) { return -v("feed.F") * v("feed.x"); };
  Options options;
  options.colouredAudit = GetParam().coloured;
  const auto a = audit(m.system(), m.point(), options);
  ASSERT_EQ(a.failure, "");
  EXPECT_EQ(a.flagged, 1);
  ASSERT_FALSE(a.worst.empty());
  EXPECT_EQ(a.worst[0].row, "out.A");
  EXPECT_EQ(a.worst[0].column, "R.conv");
  // The error is relative: |-4 - 4| / 4 = 2, what a wrong sign gives whatever the size of the
  // entry.
  EXPECT_NEAR(a.worst[0].error, 2, 1e-6);
  // The list also holds entries that are not flagged, so a second one exists, and it must be down
  // at the level of step and rounding errors.
  EXPECT_LT(a.worst[1].error, 1e-6);
  // A report with only the audit filled in is enough to check its text. In that text "difference"
  // is the slope from the steps, here 4, not the gap between the two slopes.
  Report report;
  report.audit = a;
  const auto text = toText(report);
  EXPECT_NE(text.find("flagged d out.A / d R.conv: analytic -4, difference 4"), std::string::npos) << text;
}

TEST_P(AuditFaults, EntryMissingFromThePatternIsNamed) {
  auto m = reactor();
  std::erase_if(m.equation("R.rate").derivatives, [](const auto& d) { return d.first == "R.T"; });
  Options options;
  options.colouredAudit = GetParam().coloured;
  const auto a = audit(m.system(), m.point(), options);
  ASSERT_EQ(a.failure, "");
  // No given entry is wrong, so nothing is flagged; an absent position is reported apart from the
  // faulty ones.
  EXPECT_EQ(a.flagged, 0);
  ASSERT_EQ(a.missing.size(), 1u);
  EXPECT_EQ(a.missing[0].row, "R.rate");
  EXPECT_EQ(a.missing[0].column, "R.T");
  // The derivative that was erased, worked out at the point: about -0.00136.
  const double e = std::exp(-1000.0 / 600), expected = (0.48 - 1) * 5 * e * 1000 / (600.0 * 600);
  EXPECT_NEAR(a.missing[0].difference, expected, 1e-8 * std::fabs(expected));
}

// A switch within the central step is not a fault: a ratio of flows that
// jumps where they are zero at its bound is confirmed by the slope above; a
// kink is listed as a kink with both slopes; a wrong derivative where the
// function is smooth stays flagged, and the switch checks do not hide it.
TEST_P(AuditFaults, SwitchesAreSteppedToOneSideAndKinksAreNotFaults) {
  Model m;
  m.variables = {{"flow", 0, false, 0, inf}, {"kinked", 1, false, -inf, inf}, {"smooth", 2, false, -inf, inf}};
  // At flow = 0 the ratio is 0 and just above it is 3, so a slope measured from the point itself
  // would contain 3 / h; between two points above the jump it is the given 2. Both branches of max
  // meet at kinked = 1, with slopes -3 and 1. The square has slope 4 at 2, against the given 5.
  m.equations = {
      {"ratio", [](const Values& v) { return (v("flow") > 0 ? 3.0 : 0.0) + 2 * v("flow"); }, {{"flow", constant(2)}}},
      {"max", [](const Values& v) { return std::max(v("kinked") - 1, 3 * (1 - v("kinked"))); },
       {{"kinked", constant(1)}}},
      {"wrong", [](const Values& v) { return v("smooth") * v("smooth"); }, {{"smooth", constant(5)}}},
  };
  Options options;
  options.colouredAudit = GetParam().coloured;
  const auto a = audit(m.system(), m.point(), options);
  ASSERT_EQ(a.failure, "");
  EXPECT_EQ(a.flagged, 1);
  EXPECT_EQ(a.worst[0].row, "wrong");
  EXPECT_EQ(a.oneSided, 1);
  // The given slope of 1 agrees with the side above, yet the entry is listed as a kink and not
  // counted among those confirmed on one side.
  ASSERT_EQ(a.kinks.size(), 1u);
  EXPECT_EQ(a.kinks[0].row, "max");
  EXPECT_NEAR(a.kinks[0].below, -3, 1e-6);
  EXPECT_NEAR(a.kinks[0].above, 1, 1e-6);
  Report report;
  report.audit = a;
  const auto text = toText(report);
  EXPECT_NE(text.find("1 confirmed on one side of a switch, 1 kink"), std::string::npos) << text;
  EXPECT_NE(text.find("kink d max / d kinked: slope -3 below, 1 above, given 1"), std::string::npos) << text;
}

// The same gap in the pattern is judged by whether the variable is fixed. R.rate depends on R.k in
// both runs; the 14 entries are the usual 15 less the erased one.
TEST(Diagnostics, FixedColumnWithoutEntriesIsLeftToTheHost) {
  auto m = reactor();
  std::erase_if(m.equation("R.rate").derivatives, [](const auto& d) { return d.first == "R.k"; });
  auto a = audit(m.system(), m.point());
  EXPECT_EQ(a.entries, 14);
  EXPECT_TRUE(a.missing.empty());
  m.variable("R.k").fixed = false;  // an unknown has every derivative checked
  a = audit(m.system(), m.point());
  ASSERT_EQ(a.missing.size(), 1u);
  EXPECT_EQ(a.missing[0].row, "R.rate");
  EXPECT_EQ(a.missing[0].column, "R.k");
}

INSTANTIATE_TEST_SUITE_P(Modes, AuditFaults, testing::Values(AuditMode{"coloured", true}, AuditMode{"by_column", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Two unknowns that enter only through their sum make parallel columns; a
// second row nearly along the first makes parallel rows.
Model mixer(double tilt) {
  Model m;
  m.variables = {{"mix.x1", 0.6}, {"mix.x2", 0.4}, {"mix.y", 1}};
  m.equations = {{"mix.sum", [](const Values& v) { return v("mix.x1") + v("mix.x2") - 1; },
                  {{"mix.x1", constant(1)}, {"mix.x2", constant(1)}}},
                 {"mix.tilted", [tilt](const Values& v) { return v("mix.x1") + v("mix.x2") + tilt * v("mix.y") - 1; },
                  {{"mix.x1", constant(1)}, {"mix.x2", constant(1)}, {"mix.y", constant(tilt)}}},
                 {"set.y", [](const Values& v) { return v("mix.y") - 1; }, {{"mix.y", constant(1)}}}};
  return m;
}

// x1 + x2 = 1 and x1 x2 = 1/4 touch at x1 = x2 = 1/2: their rows turn parallel there.
Model tangent(double x1) {
  Model m;
  m.variables = {{"mix.x1", x1}, {"mix.x2", 1 - x1}};
  m.equations = {{"mix.sum", [](const Values& v) { return v("mix.x1") + v("mix.x2") - 1; },
                  {{"mix.x1", constant(1)}, {"mix.x2", constant(1)}}},
                 {"mix.product", [](const Values& v) { return v("mix.x1") * v("mix.x2") - 0.25; },
                  {{"mix.x1", [](const Values& v) { return v("mix.x2"); }},
                   {"mix.x2", [](const Values& v) { return v("mix.x1"); }}}}};
  return m;
}

TEST(Diagnostics, NearParallelRowsAndColumnsAreNamed) {
  struct Case {
    const char* what;
    Model model;
    std::vector<std::pair<std::string, std::string>> rows, columns;
  };
  const std::pair<std::string, std::string> x12{"mix.x1", "mix.x2"};
  const std::vector<Case> cases = {
      {"a tilt of 1e-7 (patterns differ, cosine 1 - 5e-15)", mixer(1e-7), {{"mix.sum", "mix.tilted"}}, {x12}},
      {"a tilt of 1e-3 (cosine 1 - 5e-7)", mixer(1e-3), {}, {x12}},
      {"1e-7 from the tangent", tangent(0.5 + 1e-7), {{"mix.sum", "mix.product"}}, {x12}},
      {"1e-4 from the tangent (cosine 1 - 2e-8)", tangent(0.5 + 1e-4), {}, {}},
      {"far from the tangent", tangent(0.8), {}, {}},
  };
  // Both lists are compared whole, with the order inside each pair, so a pair that should not be
  // named fails as well. The cases close to the limit on both sides hold the tolerance in place.
  for (const auto& c : cases) {
    const auto n = numerics(c.model.system(), c.model.point());
    std::vector<std::pair<std::string, std::string>> rows, columns;
    for (const auto& p : n.parallelRows) rows.emplace_back(p.first, p.second);
    for (const auto& p : n.parallelColumns) columns.emplace_back(p.first, p.second);
    EXPECT_EQ(rows, c.rows) << c.what;
    EXPECT_EQ(columns, c.columns) << c.what;
  }
}

TEST(Diagnostics, BadlyScaledRowIsNamed) {
  auto m = reactor();
  auto& closure = m.equation("out.closure");
  // Residual and derivatives are multiplied alike, so the equation keeps its solution and only its
  // scale changes.
  closure.residual = [](const Values& v) { return 1e12 * (v("out.xA") + v("out.xB") - 1); };
  closure.derivatives = {{"out.xA", constant(1e12)}, {"out.xB", constant(1e12)}};
  auto n = numerics(m.system(), m.point());
  ASSERT_EQ(n.badlyScaledRows.size(), 1u);
  EXPECT_EQ(n.badlyScaledRows[0].name, "out.closure");
  EXPECT_NEAR(n.badlyScaledRows[0].ratio, 1e12, 1e3);  // the median row's largest entry is 1

  // Scales the host gives are used as they stand.
  auto given = reactor().system();
  // One scale per equation in row order; index 5 is out.A. Its largest entry is an ordinary 10, so
  // it can be named only because of the given scale.
  given.rowScales = {1, 1, 1, 1, 1, 1e-9, 1};
  n = numerics(given, reactor().point());
  ASSERT_EQ(n.badlyScaledRows.size(), 1u);
  EXPECT_EQ(n.badlyScaledRows[0].name, "out.A");
}

TEST(Diagnostics, VariablesAtOrNearBoundsAreNamed) {
  struct Case {
    const char* variable;
    double value;
    NearBound::Side side;
    NearBound::Status status;
  };
  const Case cases[] = {
      {"out.xB", 1, NearBound::Side::upper, NearBound::Status::at},
      {"out.xB", 1 - 1e-9, NearBound::Side::upper, NearBound::Status::near},
      {"out.xB", 1 + 1e-3, NearBound::Side::upper, NearBound::Status::outside},
      {"R.conv", 0, NearBound::Side::lower, NearBound::Status::at},
      {"R.conv", 1e-8, NearBound::Side::lower, NearBound::Status::near},
      {"R.T", 300 + 1e-4, NearBound::Side::lower, NearBound::Status::near},  // within 1e-6 of |300|
  };
  for (const auto& c : cases) {
    // A fresh model for each case, so only the variable moved here is at a bound and the report
    // must hold exactly one.
    auto m = reactor();
    m.variable(c.variable).value = c.value;
    const auto report = diagnose(m.system(), m.point());
    ASSERT_EQ(report.numerics.bounds.size(), 1u) << c.variable << " = " << c.value;
    const auto& b = report.numerics.bounds[0];
    EXPECT_EQ(b.name, c.variable);
    EXPECT_EQ(b.side, c.side);
    EXPECT_EQ(b.status, c.status) << c.variable << " = " << c.value;
    // The audit steps one-sided at a bound and stays exact there.
    EXPECT_EQ(report.audit->flagged, 0) << toText(report);
  }
  auto m = reactor();
  // The limit at this bound is 1e-6 * 300 = 3e-4: the 1e-4 of the last case lies inside it and
  // 1e-3 outside. For R.conv the bound is 0, so its size cannot set the limit there.
  m.variable("R.T").value = 300 + 1e-3;  // beyond 1e-6 of the bound's size
  EXPECT_TRUE(numerics(m.system(), m.point()).bounds.empty());
}

// A square matrix given by its entries, with rows r* and columns c*.
System matrix(std::int64_t n, const std::vector<std::tuple<std::int64_t, std::int64_t, double>>& entries) {
  System s;
  for (std::int64_t k = 0; k < n; ++k) {
    s.rowNames.push_back("r" + std::to_string(k));
    s.columnNames.push_back("c" + std::to_string(k));
  }
  auto values = std::make_shared<std::vector<double>>();
  s.pattern.rows = s.pattern.columns = n;
  for (std::int64_t j = 0; j < n; ++j) {
    for (const auto& [i, jj, v] : entries)
      if (jj == j) {
        s.pattern.rowIndex.push_back(i);
        values->push_back(v);
      }
    s.pattern.columnStart.push_back(s.pattern.nonZeros());
  }
  // Copies for the callback to capture, so a test can spoil s.pattern afterwards without touching
  // the residual.
  const auto start = s.pattern.columnStart, index = s.pattern.rowIndex;
  s.residual = [=](std::span<const double> x, std::span<double> f) {
    // The products are added up column by column, so the output must start from zero.
    std::fill(f.begin(), f.end(), 0.0);
    for (std::int64_t j = 0; j < n; ++j)
      for (auto p = start[j]; p < start[j + 1]; ++p) f[index[p]] += (*values)[p] * x[j];
    return true;
  };
  s.jacobian = [values](std::span<const double>, std::span<double> out) {
    std::copy(values->begin(), values->end(), out.begin());
    return true;
  };
  return s;
}

TEST(Diagnostics, ConditionEstimateMatchesTheExactOneNormCondition) {
  // I - 2 N with N the upper shift: ||A||_1 = 3 and A^-1 = sum 2^k N^k, so
  // ||A^-1||_1 = 2^8 - 1 and the condition number is 765.
  std::vector<std::tuple<std::int64_t, std::int64_t, double>> entries;
  for (std::int64_t k = 0; k < 8; ++k) {
    // Column k gets 1 on the diagonal and -2 just above it, hence the column sum of 3.
    entries.emplace_back(k, k, 1.0);
    if (k > 0) entries.emplace_back(k - 1, k, -2.0);
  }
  const std::vector<double> x(8, 1.0);
  const auto n = numerics(matrix(8, entries), x);
  ASSERT_TRUE(n.condition);
  EXPECT_LE(*n.condition, 765 * (1 + 1e-12));  // an estimate from below
  // The estimate may fall short of the exact value, but by no more than a factor of ten.
  EXPECT_GE(*n.condition, 76.5);
}

TEST(Diagnostics, SmallestSingularValuesOfADiagonalMatrix) {
  const double diagonal[] = {3, 1e-3, 7, 0.5, 2, 9, 4};
  std::vector<std::tuple<std::int64_t, std::int64_t, double>> entries;
  for (std::int64_t k = 0; k < 7; ++k) entries.emplace_back(k, k, diagonal[k]);
  const std::vector<double> x(7, 1.0);
  const auto n = numerics(matrix(7, entries), x);
  ASSERT_EQ(n.smallest.size(), 3u);
  // The three smallest in ascending order, at positions 1, 3 and 4 of the diagonal. The singular
  // vectors of a diagonal matrix are unit vectors, so one row and one column carry all the weight,
  // with either sign.
  const double expected[] = {1e-3, 0.5, 2};
  const char* where[] = {"1", "3", "4"};
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(n.smallest[k].value, expected[k], 1e-12 * expected[k]);
    EXPECT_EQ(n.smallest[k].rows[0].name, std::string("r") + where[k]);
    EXPECT_EQ(n.smallest[k].columns[0].name, std::string("c") + where[k]);
    EXPECT_NEAR(std::fabs(n.smallest[k].columns[0].weight), 1, 1e-12);
  }
}

TEST(Diagnostics, SolvesThatOverflowFallBackToTheShiftedMatrix) {
  // (J^T J)^-1 has an entry of 1e340: inverse iteration overflows.
  const auto n = numerics(matrix(3, {{0, 0, 1.0}, {1, 1, 1e-170}, {2, 2, 2.0}}), std::vector<double>(3, 1.0));
  EXPECT_EQ(n.skipped, "singular to working precision");
  ASSERT_TRUE(n.condition.has_value());
  EXPECT_GT(*n.condition, 1e169);
  EXPECT_TRUE(n.shift.has_value());
  EXPECT_EQ(n.smallest.size(), 3u);
  ASSERT_EQ(n.badlyScaledRows.size(), 1u);
  EXPECT_EQ(n.badlyScaledRows[0].name, "r1");
}

TEST(Diagnostics, EvaluationFailuresAreReportedByName) {
  const auto m = reactor();
  auto noJacobian = m.system();
  noJacobian.jacobian = [](std::span<const double>, std::span<double>) { return false; };
  EXPECT_EQ(numerics(noJacobian, m.point()).skipped, "the Jacobian cannot be formed at the point");
  EXPECT_EQ(audit(noJacobian, m.point()).failure, "the Jacobian cannot be formed at the point");

  // A residual that refuses temperatures above the point's fails on the step of R.T.
  auto refusing = m.system();
  // The capture copies the old residual before the assignment replaces it. At the point R.T is
  // exactly 600, so the first evaluation succeeds and only a step upwards is refused.
  refusing.residual = [f = refusing.residual](std::span<const double> x, std::span<double> out) {
    return x[3] <= 600 && f(x, out);
  };
  Options options;
  // One column per step, so the failure can be put down to a single variable.
  options.colouredAudit = false;
  EXPECT_EQ(audit(refusing, m.point(), options).failure, "the residual cannot be formed on a step of R.T");
}

TEST(Diagnostics, InconsistentPatternsAreRejectedByName) {
  struct Case {
    const char* what;
    std::function<void(sparse::Csc&)> spoil;
    const char* message;
  };
  const Case cases[] = {
      {"a repeated position", [](sparse::Csc& p) { p.rowIndex = {0, 0, 1}; }, "column c0 has row r0 twice"},
      {"a row out of range", [](sparse::Csc& p) { p.rowIndex = {0, 2, 1}; }, "column c0 has row 2, out of range"},
      {"a pattern of other rows", [](sparse::Csc& p) { p.rows = 3; }, "the pattern is 3 by 2 for 2 rows and 2 columns"},
      {"a pattern with values", [](sparse::Csc& p) { p.values = {1, 1, 1}; }, "the pattern has values"},
  };
  for (const auto& c : cases) {
    // The sound pattern has row indices 0, 1 | 1, two entries in c0 and one in c1. The first two
    // cases change only the rows and keep the column starts, so the bad index falls in c0.
    auto s = matrix(2, {{0, 0, 1.0}, {1, 0, 1.0}, {1, 1, 1.0}});
    c.spoil(s.pattern);
    try {
      // Reaching the next line means that the pattern was accepted, which is the failure. The
      // message is searched for, not compared whole, so it may have text around it.
      structure(s);
      ADD_FAILURE() << c.what << " was accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

TEST(Diagnostics, ReportNamesTheFaultInTextAndJson) {
  auto m = reactor();
  std::erase_if(m.equations, [](const Equation& e) { return e.name == "set.R.T"; });
  const auto report = diagnose(m.system(), m.point());
  // Goes through the written text and back, so the checks see what a reader of the JSON would get.
  const auto json = nlohmann::json::parse(toJson(report).dump());
  EXPECT_EQ(json["degrees_of_freedom"]["value"], 1);
  // The fixed R.k is not an unknown, hence 7 and not 8. The condition is present as null, so a
  // reader finds the key either way, and the audit still runs on a system that is not square.
  EXPECT_EQ(json["numerics"]["skipped"], "not square: 6 equations, 7 unknowns");
  EXPECT_TRUE(json["numerics"]["condition"].is_null());
  const auto& under = json["structure"]["under_determined"]["columns"];
  EXPECT_NE(std::find(under.begin(), under.end(), "R.T"), under.end());
  EXPECT_EQ(json["audit"]["flagged"], 0);
  const auto text = toText(report);
  EXPECT_NE(text.find("Degrees of freedom: 1"), std::string::npos) << text;
  EXPECT_NE(text.find("under-determined part"), std::string::npos) << text;
  EXPECT_NE(text.find("R.T"), std::string::npos) << text;
}

}  // namespace
}  // namespace reformer::diagnostics
