/*
 * Turns the JSON text of a measurement file into checked Measurement records. loadMeasurements
 * reads the whole file and hands its text to parseMeasurements, with the path as the source name
 * that starts each message. The parser goes strictly from the top level down to each entry, and
 * the first thing out of place throws, so a caller gets a complete, non-empty list or an
 * exception.
 */
#include "measurements.hpp"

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
  // Throws every time it is called, so the code after a failed check can rely on what was checked.
  auto fail = [&](const std::string& where, const std::string& what) {
    throw std::runtime_error(source + ": " + where + ": " + what);
  };
  if (!doc.is_object()) fail("top level", "must be an object");
  for (const auto& [key, v] : doc.items())
    if (key != "description" && key != "measurements") fail(key, "unknown field");
  if (!doc.contains("measurements") || !doc["measurements"].is_array())
    fail("measurements", "must be an array");
  std::vector<Measurement> out;
  std::set<std::string> names;
  std::size_t position = 0;
  for (const auto& entry : doc["measurements"]) {
    // Entries are counted from zero: the second one is reported as measurements[1].
    const std::string where = "measurements[" + std::to_string(position++) + "]";
    if (!entry.is_object()) fail(where, "must be an object");
    for (const auto& [key, v] : entry.items())
      if (key != "name" && key != "quantity" && key != "value" && key != "sigma" && key != "unit")
        fail(where, "unknown field \"" + key + "\"");
    Measurement m;
    if (!entry.contains("name") || !entry["name"].is_string() || entry["name"].get<std::string>().empty())
      fail(where, "needs a name");
    m.name = entry["name"].get<std::string>();
    const std::string at = where + " (" + m.name + ")";
    if (!names.insert(m.name).second) fail(at, "name given twice");
    if (!entry.contains("quantity") || !entry["quantity"].is_string())
      fail(at, "needs the model quantity it measures");
    m.quantity = entry["quantity"].get<std::string>();
    if (!entry.contains("value") || !entry["value"].is_number()) fail(at, "needs a numeric value");
    m.value = entry["value"].get<double>();
    if (!entry.contains("sigma") || !entry["sigma"].is_number()) fail(at, "needs a numeric sigma");
    m.sigma = entry["sigma"].get<double>();
    if (!std::isfinite(m.value)) fail(at, "value is not finite");
    // Written as a negated comparison so that a NaN sigma fails too, as well as zero and negative
    // ones.
    if (!(m.sigma > 0) || !std::isfinite(m.sigma)) fail(at, "sigma must be positive");
    // The unit is only checked to be text and is then dropped: value and sigma are passed on
    // unconverted.
    if (entry.contains("unit") && !entry["unit"].is_string()) fail(at, "unit must be text");
    out.push_back(m);
  }
  if (out.empty()) fail("measurements", "none given");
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
