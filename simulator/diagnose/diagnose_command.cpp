/*
 * Brings a flowsheet to the requested point, hands the chosen blocks to the diagnostics engine and
 * renders the result as text or JSON. The point comes first, because the Jacobian, the row scales
 * and the reported names and values are all taken from the model's current values. On request the
 * same blocks are also written as a matrix with named rows and columns, or as a picture of their
 * structure binned to a grid. Those two exports take the system without planted faults; the engine
 * gets it with them.
 */
#include "diagnose_command.hpp"

#include "report/output_file.hpp"
#include "solve/start.hpp"
#include "host/services.hpp"

#include "support/svg.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <stdexcept>

namespace reformer::host {

namespace {

std::size_t at(int64_t i) { return static_cast<std::size_t>(i); }

}  // namespace

// The rank is held against both counts: 10 equations in 12 unknowns with rank 10 pass the first
// comparison and fail the second. A report without an audit is judged on the other checks alone.
bool Diagnosis::faulty() const {
  const auto& r = report;
  return r.dof.value() != 0 || r.structure.structuralRank < r.dof.equations ||
         r.structure.structuralRank < r.dof.unknowns || r.numerics.singularColumn ||
         !r.numerics.nonFinite.empty() ||
         (r.audit && (!r.audit->failure.empty() || r.audit->flagged > 0 || !r.audit->missing.empty()));
}

// Changes the sheet: the values of the start or the solve stay in the model afterwards. The sheet
// needs at least one reactor, since the tank count is read from the first.
Diagnosis diagnoseFlowsheet(Flowsheet& sheet, const DiagnoseOptions& options) {
  Diagnosis d;
  d.caseName = sheet.caseData().name;
  d.tanks = static_cast<int>(sheet.reactors[0].tanks.size());
  d.bed = data::bedText(sheet.bed());
  d.unit = options.unit;
  // Set before the start, the solve or the engine evaluates the model, so that they run at this
  // case's time on stream.
  RunContext::instance().setTimeOnStream(sheet.caseData().timeOnStream);
  switch (options.at) {
    case DiagnosePoint::Start:
      d.point = "at the start (the \"I\" values and the host's initial chain)";
      break;
    case DiagnosePoint::Flow:
      buildStartAlongFlow(sheet, RunOptions{});
      d.point = "at the start built along the flow";
      break;
    case DiagnosePoint::Solution: {
      // A solve that stops short is no error here: the diagnosis goes on where it stopped, and the
      // point's description says so.
      const RunResult result = solveFlowsheet(sheet, RunOptions{});
      d.converged = result.solve.converged;
      d.point = (d.converged ? "at the solution (" : "where the solve stopped, not converged (") +
                std::to_string(result.solve.iterations) + " Newton steps from the start " + result.start + ")";
      break;
    }
  }
  // At the start, each unit's values follow from the units upstream of it.
  const bool initialise = options.at == DiagnosePoint::Start;
  std::vector<Block*> blocks = options.unit == "all" ? sheet.model().allBlocks() : std::vector<Block*>{};
  // For a named unit at the start, the units before it and the unit itself are initialised, then
  // the loop ends. With "all" it normally runs through the whole list. At the other points the
  // loop just looks the unit up, as initialising would overwrite the values already reached. A
  // name that matches nothing leaves the blocks empty and is refused below.
  for (const Unit& u : sheet.units()) {
    if (initialise) initialiseUnit(sheet, u);
    if (u.name == options.unit) {
      blocks = u.blocks;
      break;
    }
  }
  if (blocks.empty()) throw std::invalid_argument("no unit named " + options.unit);
  if (!options.matrixFile.empty() || !options.pictureFile.empty()) {
    // Built without options.faults, so the exported files show the flowsheet's own equations even
    // when faults are planted for the engine.
    System square(sheet.model(), blocks);
    if (!options.matrixFile.empty()) writeMatrix(square, options.matrixFile);
    if (!options.pictureFile.empty()) writeStructurePicture(square, d.caseName, d.point, options.pictureFile);
  }
  // The clock starts after the solve and the exports; it covers building the scaled system and
  // running the engine.
  const auto started = std::chrono::steady_clock::now();
  const DiagnosticSystem system(sheet.model(), blocks, options.faults);
  d.report = diagnostics::diagnose(system.system(), system.point(), options.engine);
  d.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return d;
}

void writeMatrix(System& system, const std::string& path) {
  std::vector<double> values(at(system.nonZeros())), f(at(system.rows())), u(at(system.size()));
  system.jacobian(values.data());
  system.residuals(f.data());
  system.gather(u.data());
  const auto& pattern = system.pattern();
  std::ostringstream matrix;
  // Seventeen significant digits let a reader recover the same double.
  matrix.precision(17);
  matrix << "%%MatrixMarket matrix coordinate real general\n"
         << "% the Jacobian of the flowsheet's square system at the diagnosed point; rows and columns\n"
         << "% are named, with the residuals and the unknowns, in " << path << ".rows.csv and " << path
         << ".columns.csv\n"
         << system.rows() << " " << system.size() << " " << system.nonZeros() << "\n";
  // Entries come out column by column, with 1 added to both indices. Column starts {0, 2, 3} and
  // row indices {0, 1, 1} give the positions "1 1", "2 1" and "2 2".
  for (int64_t c = 0; c < system.size(); ++c)
    for (int64_t p = pattern.columnStart[at(c)]; p < pattern.columnStart[at(c + 1)]; ++p)
      matrix << pattern.rowIndex[at(p)] + 1 << " " << c + 1 << " " << values[at(p)] << "\n";
  // The name is quoted because it may hold commas, and a quote within it is doubled: a"b becomes
  // "a""b". The index is 1-based to match the matrix file.
  const auto named = [](std::ostringstream& out, int64_t k, const std::string& name, double value) {
    out << k + 1 << ",\"";
    for (char ch : name) out << (ch == '"' ? "\"\"" : std::string(1, ch));
    out << "\"," << value << "\n";
  };
  std::ostringstream rows, columns;
  rows.precision(17), columns.precision(17);
  rows << "row,name,residual\n";
  for (int64_t r = 0; r < system.rows(); ++r) named(rows, r, system.rowName(r), f[at(r)]);
  columns << "column,name,value\n";
  for (int64_t c = 0; c < system.size(); ++c) named(columns, c, system.columnName(c), u[at(c)]);
  // Writing waits until all three texts are complete, so an exception while evaluating the system
  // leaves none of the files begun.
  output::writeFile(path, matrix.view());
  output::writeFile(path + ".rows.csv", rows.view());
  output::writeFile(path + ".columns.csv", columns.view());
}

// Needs columnStart to hold one more entry than there are columns. With 1000 rows and a grid of
// 400, row 7 falls in cell 7 * 400 / 1000 = 2 and row 999 in cell 399, so a row in range never
// lands past the last cell. An empty pattern has no entries to place and so never divides by zero.
BinnedPattern binPattern(int64_t rows, const std::vector<int64_t>& columnStart, const std::vector<int64_t>& rowIndex,
                         int64_t grid) {
  BinnedPattern b;
  b.rows = rows;
  b.columns = static_cast<int64_t>(columnStart.size()) - 1;
  b.cellsDown = std::min(grid, b.rows);
  b.cellsAcross = std::min(grid, b.columns);
  b.counts.assign(at(b.cellsDown * b.cellsAcross), 0);
  for (int64_t c = 0; c < b.columns; ++c)
    for (int64_t p = columnStart[at(c)]; p < columnStart[at(c + 1)]; ++p)
      ++b.at(rowIndex[at(p)] * b.cellsDown / b.rows, c * b.cellsAcross / b.columns);
  return b;
}

namespace {

// About five ticks 1, 2 or 5 times a power of ten apart over 0..n, at least 1 apart.
int64_t tickStep(int64_t n) {
  // Takes the smallest step whose fivefold reaches n. For n = 1200 the steps 100 and 200 reach 500
  // and 1000, so 500 is returned and the ticks are 0, 500 and 1000. For n = 0 the first candidate,
  // 1, already passes.
  for (int64_t decade = 1;; decade *= 10)
    for (int64_t m : {1, 2, 5})
      if (m * decade * 5 >= n) return m * decade;
}

std::string number(double v) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.2f", v);
  return buffer;
}

}  // namespace

void writeStructurePicture(System& system, const std::string& caseName, const std::string& point,
                           const std::string& path) {
  BinnedPattern b = binPattern(system.rows(), system.columnStart(), system.rowIndex());
  const double side = 600, left = 70, top = 50;
  // Cells are square and the longer side fills 600: 400 cells down by 200 across gives cells of
  // 1.5 and a width of 300. The 1 in the maximum keeps an empty pattern from dividing by zero.
  const double cell = side / static_cast<double>(std::max({b.cellsDown, b.cellsAcross, int64_t{1}}));
  const double width = cell * static_cast<double>(b.cellsAcross), height = cell * static_cast<double>(b.cellsDown);
  int64_t most = 1;
  for (int64_t n : b.counts) most = std::max(most, n);
  const std::string csvPath = std::filesystem::path(path).replace_extension(".csv").string();
  std::ostringstream svg, csv;
  svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << number(left + width + 30) << "\" height=\""
      << number(top + height + 110) << "\" font-family=\"sans-serif\" font-size=\"12\">\n"
      << "<rect x=\"" << number(left) << "\" y=\"" << number(top) << "\" width=\"" << number(width)
      << "\" height=\"" << number(height) << "\" fill=\"white\" stroke=\"#888\"/>\n";
  csv << "row cell,column cell,rows from,rows to,columns from,columns to,entries\n";
  // A cell's first row or column: the least index that falls in it.
  const auto first = [](int64_t cell, int64_t n, int64_t cells) { return (cell * n + cells - 1) / cells; };
  // Empty cells go into neither file. The opacity starts from 0.3 so that sparse cells stay
  // visible: one entry where the fullest cell has 10 gives 0.37, and the fullest gives 1.
  for (int64_t i = 0; i < b.cellsDown; ++i)
    for (int64_t j = 0; j < b.cellsAcross; ++j) {
      const int64_t n = b.at(i, j);
      if (n == 0) continue;
      svg << "<rect x=\"" << number(left + cell * static_cast<double>(j)) << "\" y=\""
          << number(top + cell * static_cast<double>(i)) << "\" width=\"" << number(cell) << "\" height=\""
          << number(cell) << "\" fill=\"#1f3a93\" fill-opacity=\""
          << number(0.3 + 0.7 * static_cast<double>(n) / static_cast<double>(most)) << "\"/>\n";
      csv << i << "," << j << "," << first(i, b.rows, b.cellsDown) << "," << first(i + 1, b.rows, b.cellsDown) - 1
          << "," << first(j, b.columns, b.cellsAcross) << "," << first(j + 1, b.columns, b.cellsAcross) - 1 << ","
          << n << "\n";
    }
  // Ticks on the indices from 0: columns along the top, rows down the left.
  for (int64_t step = tickStep(b.columns), c = 0; c <= b.columns; c += step) {
    const double x = left + width * static_cast<double>(c) / static_cast<double>(b.columns);
    svg << "<line x1=\"" << number(x) << "\" y1=\"" << number(top - 4) << "\" x2=\"" << number(x) << "\" y2=\""
        << number(top) << "\" stroke=\"black\"/>\n<text class=\"x-tick\" x=\"" << number(x) << "\" y=\""
        << number(top - 8) << "\" text-anchor=\"middle\">" << c << "</text>\n";
  }
  for (int64_t step = tickStep(b.rows), r = 0; r <= b.rows; r += step) {
    const double y = top + height * static_cast<double>(r) / static_cast<double>(b.rows);
    svg << "<line x1=\"" << number(left - 4) << "\" y1=\"" << number(y) << "\" x2=\"" << number(left)
        << "\" y2=\"" << number(y) << "\" stroke=\"black\"/>\n<text class=\"y-tick\" x=\"" << number(left - 8)
        << "\" y=\"" << number(y + 4) << "\" text-anchor=\"end\">" << r << "</text>\n";
  }
  // Cells hold n / cells indices, rounded either way.
  const auto span = [](int64_t n, int64_t cells) {
    // 1000 rows in 400 cells read "2 to 3", while 800 rows in 400 cells divide evenly and read
    // "2".
    const int64_t low = n / cells, high = (n + cells - 1) / cells;
    return low == high ? std::to_string(low) : std::to_string(low) + " to " + std::to_string(high);
  };
  const std::string cells = b.cellsDown == b.rows && b.cellsAcross == b.columns
                                ? "a cell per entry"
                                : "cells of " + span(b.rows, b.cellsDown) + " rows by " + span(b.columns, b.cellsAcross) +
                                      " columns, darker for more entries (at most " + std::to_string(most) + ")";
  // Case names and points may hold characters that XML reserves, so captions are escaped. The four
  // lines lie 25 to 85 below the plot, within the 110 added to the picture's height.
  const auto text = [&](double y, const std::string& s) {
    svg << "<text x=\"" << number(left) << "\" y=\"" << number(y) << "\">" << support::xmlEscaped(s) << "</text>\n";
  };
  text(top + height + 25, caseName + ": the Jacobian's structure, " + std::to_string(b.rows) + " by " +
                              std::to_string(b.columns) + ", " + std::to_string(system.nonZeros()) + " entries,");
  text(top + height + 45, point);
  text(top + height + 65, "columns (unknowns) across, rows (equations) down, from 0;");
  text(top + height + 85, cells + "; the cells in " + std::filesystem::path(csvPath).filename().string());
  svg << "</svg>\n";
  output::writeFile(path, svg.view());
  output::writeFile(csvPath, csv.view());
}

// A bed text that is empty or begins with "tanks" is given as the tank count; another, such as
// "collocation:3x3:3", is printed as it stands.
std::string toText(const Diagnosis& d, std::size_t listLimit) {
  std::ostringstream out;
  out << "Diagnosis of " << d.caseName << " with "
      << (d.bed.empty() || d.bed.rfind("tanks", 0) == 0 ? std::to_string(d.tanks) + " tanks per reactor" : d.bed + " beds")
      << (d.unit == "all" ? std::string() : ", unit " + d.unit) << ", " << d.point << ".\n"
      << "Variables in units of max(|x|, typical), equations divided by their size at this point\n"
      << "(each rounded up to a power of two).\n"
      << diagnostics::toText(d.report, listLimit);
  char time[64];
  std::snprintf(time, sizeof time, "%.2f", d.seconds);
  out << (d.faulty() ? "Faults found" : "No fault found") << " (" << time << " s).\n";
  return out.str();
}

// These keys join the engine's own object and replace any of the same name. "converged" stays true
// when no solve was run.
nlohmann::json toJson(const Diagnosis& d) {
  nlohmann::json out = diagnostics::toJson(d.report);
  out["case"] = d.caseName;
  out["tanks"] = d.tanks;
  out["bed"] = d.bed;
  out["unit"] = d.unit;
  out["point"] = d.point;
  out["converged"] = d.converged;
  out["faulty"] = d.faulty();
  out["seconds"] = d.seconds;
  out["units"] =
      "variables in units of max(|x|, typical), equations divided by their size (kept as the row scales), each "
      "rounded up to a power of two";
  return out;
}

}  // namespace reformer::host
