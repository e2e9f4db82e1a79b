// The whole diagnosis, and its two renderings: text for people, JSON for programs.
#include "engine.hpp"

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace reformer::diagnostics {

// Runs the analyses one after another on the same system. Nothing is caught here, so the
// std::invalid_argument that an inconsistent system raises reaches the caller and no partial
// report comes back. A residual or Jacobian that cannot be formed does not throw: it is carried as
// text in the report.
Report diagnose(const System& system, std::span<const double> x, const Options& options) {
  Report report;
  report.dof = degreesOfFreedom(system);
  report.structure = structure(system);
  report.numerics = numerics(system, x, options);
  // With the option off the optional stays empty, and both renderings then leave the audit out
  // altogether, which differs from an audit that ran and failed.
  if (options.audit) report.audit = audit(system, x, options);
  return report;
}

namespace {

const char* sideName(NearBound::Side side) { return side == NearBound::Side::lower ? "lower" : "upper"; }

const char* statusName(NearBound::Status status) {
  switch (status) {
    case NearBound::Status::outside: return "outside";
    case NearBound::Status::at: return "at";
    case NearBound::Status::near: return "near";
  }
  // Reached only by a value outside the three enumerators. The switch has no default, so a
  // compiler that warns about unhandled enumerators can point here when a status is added.
  return "";
}

// An absent value becomes JSON null, so its key stays in the output and a reader need not test for
// it.
nlohmann::json optional(const std::optional<double>& value) { return value ? nlohmann::json(*value) : nlohmann::json(); }

nlohmann::json weighted(const std::vector<Weighted>& list) {
  // Started as an explicit array because a default-constructed json is null: an empty list must
  // come out as [] and not as null.
  auto out = nlohmann::json::array();
  for (const auto& w : list) out.push_back({{"name", w.name}, {"weight", w.weight}});
  return out;
}

nlohmann::json pairs(const std::vector<ParallelPair>& list) {
  auto out = nlohmann::json::array();
  for (const auto& p : list) out.push_back({{"first", p.first}, {"second", p.second}, {"cosine", p.cosine}});
  return out;
}

// Serves both the worst and the missing entries. An error can be infinite, when the analytic value
// or the difference is not finite, and the JSON library writes such a number as null when it dumps
// the text.
nlohmann::json entries(const std::vector<AuditEntry>& list) {
  auto out = nlohmann::json::array();
  for (const auto& e : list)
    out.push_back({{"row", e.row}, {"column", e.column}, {"analytic", e.analytic}, {"difference", e.difference},
                   {"error", e.error}});
  return out;
}

// At most six significant digits: 1234567 gives 1.23457e+06. The longest results, such as
// -1.23457e-308, fit the buffer with room to spare.
std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

// The count in brackets is that of the whole list, so a cut is visible: 25 names with a limit of
// 20 print (25), twenty names and "... and 5 more". The subtraction is unsigned and is done only
// once the size is known to exceed the limit.
void names(std::ostream& out, const char* title, const std::vector<std::string>& list, std::size_t limit) {
  out << "  " << title << " (" << list.size() << "):";
  for (std::size_t k = 0; k < list.size() && k < limit; ++k) out << ' ' << list[k];
  if (list.size() > limit) out << " ... and " << list.size() - limit << " more";
  out << '\n';
}

}  // namespace

nlohmann::json toJson(const Report& report) {
  nlohmann::json out;
  out["degrees_of_freedom"] = {{"equations", report.dof.equations}, {"unknowns", report.dof.unknowns},
                               {"fixed", report.dof.fixed}, {"value", report.dof.value()}};
  const auto& s = report.structure;
  // The library turns a braced list of pairs that each begin with a string into an object, and a
  // vector of strings into an array. A pair added here with a first element that is not a string
  // would turn the whole object into an array.
  out["structure"] = {{"structural_rank", s.structuralRank},
                      {"unmatched_rows", s.unmatchedRows},
                      {"unmatched_columns", s.unmatchedColumns},
                      {"under_determined", {{"rows", s.underRows}, {"columns", s.underColumns}}},
                      {"over_determined", {{"rows", s.overRows}, {"columns", s.overColumns}}},
                      {"square_blocks", s.squareBlocks},
                      {"largest_block", s.largestBlock}};
  const auto& n = report.numerics;
  auto smallest = nlohmann::json::array();
  for (const auto& v : n.smallest)
    smallest.push_back({{"value", v.value}, {"rows", weighted(v.rows)}, {"columns", weighted(v.columns)}});
  auto bounds = nlohmann::json::array();
  for (const auto& b : n.bounds)
    bounds.push_back({{"name", b.name}, {"value", b.value}, {"bound", b.bound}, {"side", sideName(b.side)},
                      {"status", statusName(b.status)}});
  auto scaled = nlohmann::json::array();
  for (const auto& r : n.badlyScaledRows) scaled.push_back({{"name", r.name}, {"scale", r.scale}, {"ratio", r.ratio}});
  auto nonFinite = nlohmann::json::array();
  for (const auto& [row, column] : n.nonFinite) nonFinite.push_back({{"row", row}, {"column", column}});
  // "skipped" is an empty string, not null, when nothing was skipped. The singular column does its
  // own null test because the helper takes only optional doubles.
  out["numerics"] = {{"skipped", n.skipped},
                     {"non_finite", nonFinite},
                     {"condition", optional(n.condition)},
                     {"condition_equilibrated", optional(n.conditionEquilibrated)},
                     {"singular_column", n.singularColumn ? nlohmann::json(*n.singularColumn) : nlohmann::json()},
                     {"smallest_singular_values", smallest},
                     {"shift", optional(n.shift)},
                     {"parallel_rows", pairs(n.parallelRows)},
                     {"parallel_columns", pairs(n.parallelColumns)},
                     {"bounds", bounds},
                     {"median_row_scale", n.medianRowScale},
                     {"badly_scaled_rows", scaled}};
  // Read "failure" first: an audit that gave up leaves entries and flagged at 0, while colours,
  // evaluations and missing can hold what was reached before it stopped.
  if (report.audit) {
    const auto& a = *report.audit;
    nlohmann::json kinks = nlohmann::json::array();
    for (const auto& k : a.kinks)
      kinks.push_back({{"row", k.row}, {"column", k.column}, {"analytic", k.analytic}, {"below", k.below},
                       {"above", k.above}});
    out["audit"] = {{"failure", a.failure}, {"entries", a.entries},       {"colours", a.colours},
                    {"evaluations", a.evaluations}, {"flagged", a.flagged}, {"worst", entries(a.worst)},
                    {"missing", entries(a.missing)}, {"one_sided", a.oneSided}, {"kinks", kinks}};
  }
  return out;
}

// The limit applies to each list by itself, not to the text as a whole.
std::string toText(const Report& report, std::size_t limit) {
  std::ostringstream out;
  const auto& d = report.dof;
  // Fixed variables are printed but take no part in the value: 12 unknowns and 10 equations give
  // 2, and a negative value means more equations than unknowns.
  out << "Degrees of freedom: " << d.value() << " (" << d.unknowns << " unknowns, " << d.equations << " equations, "
      << d.fixed << " fixed)\n";
  const auto& s = report.structure;
  out << "Structure: structural rank " << s.structuralRank << ", square part in " << s.squareBlocks
      << " blocks (largest " << s.largestBlock << ")\n";
  if (!s.unmatchedRows.empty()) names(out, "unmatched equations", s.unmatchedRows, limit);
  if (!s.unmatchedColumns.empty()) names(out, "unmatched variables", s.unmatchedColumns, limit);
  // Tested on the columns because this part can have variables and no equations, as when an
  // unknown appears in no equation. The over-determined part below is tested on its rows for the
  // mirrored reason.
  if (!s.underColumns.empty()) {
    out << "  under-determined part:\n";
    // The two spaces inside the title add to those that the helper prints, which nests these lists
    // under their heading.
    names(out, "  equations", s.underRows, limit);
    names(out, "  variables", s.underColumns, limit);
  }
  if (!s.overRows.empty()) {
    out << "  over-determined part:\n";
    names(out, "  equations", s.overRows, limit);
    names(out, "  variables", s.overColumns, limit);
  }
  const auto& n = report.numerics;
  out << "Numerics:\n";
  if (!n.skipped.empty()) out << "  factorisation skipped: " << n.skipped << '\n';
  for (std::size_t k = 0; k < n.nonFinite.size() && k < limit; ++k)
    out << "  not finite: d " << n.nonFinite[k].first << " / d " << n.nonFinite[k].second << '\n';
  if (n.nonFinite.size() > limit) out << "  ... and " << n.nonFinite.size() - limit << " more not finite\n";
  if (n.singularColumn) out << "  no pivot in column " << *n.singularColumn << '\n';
  if (n.condition) out << "  condition estimate (1-norm): " << number(*n.condition) << '\n';
  if (n.conditionEquilibrated)
    out << "  condition estimate, rows and columns scaled: " << number(*n.conditionEquilibrated) << '\n';
  // Has to come before the values: they then belong to the shifted, equilibrated matrix, and
  // without this line they would read as those of J itself.
  if (n.shift)
    out << "  singular values of the equilibrated matrix plus " << number(*n.shift)
        << " times I (values near it stand for zero):\n";
  for (const auto& v : n.smallest) {
    out << "  singular value " << number(v.value) << "\n    equations:";
    for (const auto& w : v.rows) out << ' ' << w.name << " (" << number(w.weight) << ')';
    out << "\n    variables:";
    for (const auto& w : v.columns) out << ' ' << w.name << " (" << number(w.weight) << ')';
    out << '\n';
  }
  // Shared by rows and columns. At the default tolerance of 1e-10 a listed cosine rounds to 1 or
  // -1 in six digits, so what the printed number tells is its sign.
  auto parallel = [&](const char* what, const std::vector<ParallelPair>& list) {
    for (std::size_t k = 0; k < list.size() && k < limit; ++k)
      out << "  near-parallel " << what << ": " << list[k].first << " and " << list[k].second << " (cosine "
          << number(list[k].cosine) << ")\n";
    if (list.size() > limit) out << "  ... and " << list.size() - limit << " more near-parallel " << what << '\n';
  };
  parallel("equations", n.parallelRows);
  parallel("variables", n.parallelColumns);
  for (std::size_t k = 0; k < n.bounds.size() && k < limit; ++k) {
    const auto& b = n.bounds[k];
    out << "  " << b.name << " = " << number(b.value) << " is " << statusName(b.status) << " its " << sideName(b.side)
        << " bound " << number(b.bound) << '\n';
  }
  if (n.bounds.size() > limit) out << "  ... and " << n.bounds.size() - limit << " more at or near bounds\n";
  // The ratio can lie far above or far below one, and a row without entries shows 0 times the
  // median.
  for (std::size_t k = 0; k < n.badlyScaledRows.size() && k < limit; ++k) {
    const auto& r = n.badlyScaledRows[k];
    out << "  equation " << r.name << " has scale " << number(r.scale) << ", " << number(r.ratio)
        << " times the median " << number(n.medianRowScale) << '\n';
  }
  if (n.badlyScaledRows.size() > limit)
    out << "  ... and " << n.badlyScaledRows.size() - limit << " more badly scaled equations\n";
  if (report.audit) {
    const auto& a = *report.audit;
    out << "Derivative audit: ";
    // On failure only the reason is printed, since the counts are incomplete.
    if (!a.failure.empty()) {
      out << "not done: " << a.failure << '\n';
    } else {
      // Missing entries are counted apart from the flagged ones. Kinks and entries confirmed on
      // one side have already been taken out of the flagged count.
      out << a.entries << " entries in " << a.colours << " colours (" << a.evaluations << " residual evaluations), "
          << a.flagged << " flagged, " << a.missing.size() << " missing from the pattern";
      if (a.oneSided > 0) out << ", " << a.oneSided << " confirmed on one side of a switch";
      if (!a.kinks.empty()) out << ", " << a.kinks.size() << (a.kinks.size() == 1 ? " kink" : " kinks");
      out << '\n';
      for (std::size_t k = 0; k < a.kinks.size() && k < limit; ++k)
        out << "  kink d " << a.kinks[k].row << " / d " << a.kinks[k].column << ": slope " << number(a.kinks[k].below)
            << " below, " << number(a.kinks[k].above) << " above, given " << number(a.kinks[k].analytic) << '\n';
      for (const auto& e : a.missing)
        out << "  missing d " << e.row << " / d " << e.column << ": difference " << number(e.difference) << '\n';
      // The flagged entries, worst first; when none is, the worst of all.
      const auto shown = std::max<std::size_t>(1, static_cast<std::size_t>(a.flagged));
      // The list is sorted by falling error, so its first entries are exactly the flagged ones and
      // the index alone picks the label. With 3 flagged, three lines say "flagged"; with none, one
      // line says "worst".
      for (std::size_t k = 0; k < a.worst.size() && k < shown && k < limit; ++k) {
        const auto& e = a.worst[k];
        out << "  " << (k < static_cast<std::size_t>(a.flagged) ? "flagged" : "worst") << " d " << e.row << " / d "
            << e.column << ": analytic " << number(e.analytic) << ", difference " << number(e.difference)
            << ", error " << number(e.error) << '\n';
      }
      // Two cuts can hide flagged entries, the audit's own list length and the limit here, and the
      // smaller one counts: 50 flagged, 20 listed and a limit of 10 give "40 more". The cast keeps
      // the subtraction signed, like the flagged count.
      if (static_cast<std::size_t>(a.flagged) > std::min(limit, a.worst.size()))
        out << "  ... and " << a.flagged - static_cast<std::int64_t>(std::min(limit, a.worst.size()))
            << " more flagged\n";
    }
  }
  return out.str();
}

}  // namespace reformer::diagnostics
