// A results table over named columns with units, written as CSV and JSON.
// Plots are drawn from a Table, so that every picture has its data beside it.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace reformer::studies {

struct Column {
  std::string name;
  std::string unit;  // "" for a pure number, "-" for a dimensionless quantity
};

class Table {
 public:
  using Cell = std::variant<double, std::string>;

  explicit Table(std::vector<Column> columns);

  const std::vector<Column>& columns() const { return columns_; }
  const std::vector<std::vector<Cell>>& rows() const { return rows_; }
  // Throws std::invalid_argument if the row's width is not the table's.
  void addRow(std::vector<Cell> row);
  // The index of the named column; throws std::out_of_range if none.
  std::size_t index(const std::string& name) const;
  // A column's numbers; text cells read as NaN.
  std::vector<double> numbers(const std::string& name) const;

 private:
  std::vector<Column> columns_;
  std::vector<std::vector<Cell>> rows_;
};

// Header "name (unit)"; numbers in shortest round-trip form, NaN as "nan";
// text quoted when it holds a comma, a quote or a line break.
void writeCsv(const Table& table, std::ostream& out);
// {"columns": [{"name", "unit"}...], "rows": [{name: value}...]}; NaN and
// infinities as null. A non-empty `provenance`, a JSON object's text, comes
// first as "provenance".
void writeJson(const Table& table, std::ostream& out, std::string_view provenance = {});
// The CSV's head line and one row's line, each with its line break, for a
// table written as it grows.
std::string csvHead(const Table& table);
std::string csvRow(const std::vector<Table::Cell>& row);
// The two above into files, each written whole or not at all
// (report/output_file.hpp); throw std::runtime_error naming the file when it
// cannot be written.
void writeCsv(const Table& table, const std::string& path);
void writeJson(const Table& table, const std::string& path, std::string_view provenance = {});

}  // namespace reformer::studies
