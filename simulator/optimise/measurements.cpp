/*
 * Reads measurement and campaign files from JSON and refuses entries that the fit could not use.
 * The load functions read the whole file and hand its text to the parse functions with the path as
 * `source`, so that a refusal names the file. Both formats go through measurementsOf for each list
 * of measurements, which keeps the checks on names, values and sigmas the same for a single run
 * and for several.
 */
#include "measurements.hpp"

#include <reformer_host_data/json_fields.hpp>

#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

namespace reformer::optimise {

namespace {

// Turns the JSON library's exception into the std::runtime_error the callers are promised, with
// the source in front.
nlohmann::json parsed(const std::string& text, const std::string& source) {
  try {
    return nlohmann::json::parse(text);
  } catch (const nlohmann::json::parse_error& e) {
    throw std::runtime_error(source + ": not JSON: " + e.what());
  }
}

// The array `measurements` of the object `at`.
std::vector<Measurement> measurementsOf(const json::Fields& at) {
  const nlohmann::json& list = at.array("measurements");
  std::vector<Measurement> out;
  std::set<std::string> names;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const json::Fields entry = at.element("measurements", i);
    entry.only({"name", "quantity", "value", "sigma", "unit"});
    Measurement m;
    m.name = entry.text("name", "needs a name");
    if (m.name.empty()) entry.fail("needs a name");
    // From here on a refusal carries the measurement's name beside its place in the list.
    const json::Fields named = entry.named(entry.path() + " (" + m.name + ")");
    // The set belongs to this one list, so two runs may use the same tag.
    if (!names.insert(m.name).second) named.fail("name given twice");
    m.quantity = named.text("quantity", "needs the model quantity it measures");
    m.value = named.number("value", "needs a numeric value");
    m.sigma = named.number("sigma", "needs a numeric sigma");
    if (!std::isfinite(m.value)) named.fail("value is not finite");
    // Written as !(sigma > 0) so that NaN is refused along with zero and negative values.
    if (!(m.sigma > 0) || !std::isfinite(m.sigma)) named.fail("sigma must be positive");
    // The unit is only checked to be text; it is not stored, and value and sigma are kept as
    // written, without conversion.
    if (const nlohmann::json* unit = named.find("unit"); unit && !unit->is_string()) named.fail("unit must be text");
    out.push_back(m);
  }
  if (out.empty()) at.fail("measurements", "none given");
  return out;
}

}  // namespace

std::vector<Measurement> parseMeasurements(const std::string& text, const std::string& source) {
  const nlohmann::json doc = parsed(text, source);
  const json::Fields root(doc, source, "");
  root.only({"description", "measurements"});
  return measurementsOf(root);
}

// Accepts the two forms of file and brings both to a list of runs. `per_run` is read before the
// forms part, so it is kept for a file of one run too.
Campaign parseCampaign(const std::string& text, const std::string& source) {
  const nlohmann::json doc = parsed(text, source);
  const json::Fields root(doc, source, "");
  root.only({"description", "measurements", "runs", "per_run"});
  Campaign c;
  if (const nlohmann::json* per = root.find("per_run")) {
    if (!per->is_array()) root.fail("per_run", "must be a list of tuning inputs");
    for (const nlohmann::json& name : *per) {
      if (!name.is_string()) root.fail("per_run", "must be a list of tuning inputs");
      c.perRun.push_back(name.get<std::string>());
    }
  }
  // Equal answers mean both keys or neither, and either case is refused.
  if (root.has("measurements") == root.has("runs")) root.fail("needs either runs or measurements (one run)");
  if (root.has("measurements")) {
    // A single run has an empty name and no changes to the case.
    c.runs.push_back({"", "{}", measurementsOf(root)});
    return c;
  }
  const nlohmann::json& runs = root.array("runs");
  std::set<std::string> names;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const json::Fields entry = root.element("runs", i);
    entry.only({"name", "description", "case", "measurements"});
    Run r;
    r.name = entry.text("name", "needs a name");
    if (r.name.empty()) entry.fail("needs a name");
    const json::Fields named = entry.named(entry.path() + " (" + r.name + ")");
    // Run names have to be unique because parameters and measurements are told apart by them
    // later.
    if (!names.insert(r.name).second) named.fail("name given twice");
    if (const nlohmann::json* changes = named.find("case")) {
      if (!changes->is_object()) named.fail("case", "must be an object: the run's changes to the case");
      // Kept as JSON text; without `case` the default "{}" stays, which means no changes.
      r.caseChanges = changes->dump();
    }
    r.measurements = measurementsOf(named);
    c.runs.push_back(std::move(r));
  }
  if (c.runs.empty()) root.fail("runs", "none given");
  return c;
}

namespace {

std::string readText(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error(path + ": cannot be read");
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

std::vector<Measurement> loadMeasurements(const std::string& path) { return parseMeasurements(readText(path), path); }

Campaign loadCampaign(const std::string& path) { return parseCampaign(readText(path), path); }

}  // namespace reformer::optimise
