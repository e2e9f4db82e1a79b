/*
 * Keeps rows of number-or-text cells under named columns and renders them as CSV or JSON. addRow
 * holds every row to the table's width, and numbers and writeJson rely on that when they index
 * cells by column without a check. The CSV is csvHead followed by one csvRow per row, so a caller
 * can write the same lines piecemeal. The overloads taking a path pass the stream overloads to
 * output::writeFile as the function that fills the file.
 */
#include "table.hpp"

#include <report/output_file.hpp>

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <limits>
#include <ostream>
#include <stdexcept>

namespace reformer::studies {

Table::Table(std::vector<Column> columns) : columns_(std::move(columns)) {}

void Table::addRow(std::vector<Cell> row) {
  if (row.size() != columns_.size())
    throw std::invalid_argument("table row of " + std::to_string(row.size()) + " cells, table has " +
                                std::to_string(columns_.size()) + " columns");
  rows_.push_back(std::move(row));
}

// Scans from the left, so of two columns with the same name the first is found.
std::size_t Table::index(const std::string& name) const {
  for (std::size_t c = 0; c < columns_.size(); ++c)
    if (columns_[c].name == name) return c;
  throw std::out_of_range("no column named " + name);
}

std::vector<double> Table::numbers(const std::string& name) const {
  const std::size_t c = index(name);
  std::vector<double> out;
  out.reserve(rows_.size());
  // A text cell still takes a place, so entry i of the result belongs to row i and columns read
  // separately stay aligned.
  for (const auto& row : rows_)
    out.push_back(std::holds_alternative<double>(row[c]) ? std::get<double>(row[c])
                                                         : std::numeric_limits<double>::quiet_NaN());
  return out;
}

namespace {

std::string number(double v) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  char buffer[32];
  // Without a precision argument to_chars gives the shortest text that reads back as the same
  // double, such as 0.1 or 1e-300. That is at most 24 characters, so 32 are enough; no terminator
  // is written, hence the end pointer.
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, v).ptr;
  return std::string(buffer, end);
}

std::string csvText(const std::string& s) {
  if (s.find_first_of(",\"\n\r") == std::string::npos) return s;
  std::string quoted = "\"";
  for (char ch : s) {
    // A quote inside quoted text is doubled: a"b becomes "a""b".
    if (ch == '"') quoted += '"';
    quoted += ch;
  }
  return quoted + "\"";
}

}  // namespace

std::string csvHead(const Table& table) {
  const auto& columns = table.columns();
  std::string line;
  for (std::size_t c = 0; c < columns.size(); ++c) {
    // Name and unit are joined before quoting, so a comma in either puts the quotes around the
    // whole head.
    const std::string head = columns[c].unit.empty() ? columns[c].name
                                                     : columns[c].name + " (" + columns[c].unit + ")";
    line += (c ? "," : "") + csvText(head);
  }
  return line + "\n";
}

std::string csvRow(const std::vector<Table::Cell>& row) {
  std::string line;
  for (std::size_t c = 0; c < row.size(); ++c) {
    if (c) line += ",";
    if (std::holds_alternative<double>(row[c]))
      line += number(std::get<double>(row[c]));
    else
      line += csvText(std::get<std::string>(row[c]));
  }
  return line + "\n";
}

void writeCsv(const Table& table, std::ostream& out) {
  out << csvHead(table);
  for (const auto& row : table.rows()) out << csvRow(row);
}

void writeJson(const Table& table, std::ostream& out, std::string_view provenance) {
  nlohmann::ordered_json j;
  // The ordered JSON type keeps insertion order, so this must come before the columns. Text that
  // does not parse throws here, before anything is written to the stream.
  if (!provenance.empty()) j["provenance"] = nlohmann::ordered_json::parse(provenance);
  j["columns"] = nlohmann::ordered_json::array();
  for (const Column& c : table.columns()) j["columns"].push_back({{"name", c.name}, {"unit", c.unit}});
  j["rows"] = nlohmann::ordered_json::array();
  for (const auto& row : table.rows()) {
    nlohmann::ordered_json r = nlohmann::ordered_json::object();
    for (std::size_t c = 0; c < row.size(); ++c) {
      const std::string& name = table.columns()[c].name;
      // Text is tested first, so the std::get<double> calls below cannot throw. Cells are keyed by
      // column name: with duplicate names the last cell wins, while the CSV keeps both.
      if (std::holds_alternative<std::string>(row[c]))
        r[name] = std::get<std::string>(row[c]);
      else if (std::isfinite(std::get<double>(row[c])))
        r[name] = std::get<double>(row[c]);
      else
        r[name] = nullptr;
    }
    j["rows"].push_back(std::move(r));
  }
  out << j.dump(2) << "\n";
}

void writeCsv(const Table& table, const std::string& path) {
  output::writeFile(path, [&](std::ostream& o) { writeCsv(table, o); });
}
void writeJson(const Table& table, const std::string& path, std::string_view provenance) {
  output::writeFile(path, [&](std::ostream& o) { writeJson(table, o, provenance); });
}

}  // namespace reformer::studies
