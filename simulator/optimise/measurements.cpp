#include "measurements.hpp"

#include <reformer_host_data/json_fields.hpp>

#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

namespace reformer::optimise {

std::vector<Measurement> parseMeasurements(const std::string& text, const std::string& source) {
  nlohmann::json doc;
  try {
    doc = nlohmann::json::parse(text);
  } catch (const nlohmann::json::parse_error& e) {
    throw std::runtime_error(source + ": not JSON: " + e.what());
  }
  const json::Fields root(doc, source, "");
  root.only({"description", "measurements"});
  const nlohmann::json& list = root.array("measurements");
  std::vector<Measurement> out;
  std::set<std::string> names;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const json::Fields entry = root.element("measurements", i);
    entry.only({"name", "quantity", "value", "sigma", "unit"});
    Measurement m;
    m.name = entry.text("name", "needs a name");
    if (m.name.empty()) entry.fail("needs a name");
    const json::Fields at = entry.named(entry.path() + " (" + m.name + ")");
    if (!names.insert(m.name).second) at.fail("name given twice");
    m.quantity = at.text("quantity", "needs the model quantity it measures");
    m.value = at.number("value", "needs a numeric value");
    m.sigma = at.number("sigma", "needs a numeric sigma");
    if (!std::isfinite(m.value)) at.fail("value is not finite");
    if (!(m.sigma > 0) || !std::isfinite(m.sigma)) at.fail("sigma must be positive");
    if (const nlohmann::json* unit = at.find("unit"); unit && !unit->is_string()) at.fail("unit must be text");
    out.push_back(m);
  }
  if (out.empty()) root.fail("measurements", "none given");
  return out;
}

std::vector<Measurement> loadMeasurements(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error(path + ": cannot be read");
  std::ostringstream text;
  text << in.rdbuf();
  return parseMeasurements(text.str(), path);
}

}  // namespace reformer::optimise
