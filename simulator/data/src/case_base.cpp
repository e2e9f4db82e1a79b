/*
 * Turns a case that holds only its differences into a complete JSON document. Both entry points,
 * for a file and for a text, go through one recursive step that finds the document's base,
 * completes that base first, then merges the document over it, so the nearest document wins. A
 * list of the files read so far is handed down the recursion to stop loops, and a depth count
 * bounds it. What can't be read or resolved leaves as an InputError that names the file or field.
 */
#include "case_base.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <system_error>
#include <vector>

#include "reformer_host_data/case.hpp"
#include "reformer_host_data/json_fields.hpp"

namespace reformer::host::data {

namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

// Fields of one object that stand for one another: where a partial case
// names one of `keys`, the base's others and its `companions` go, unless
// the partial case names them too.
struct Alternatives {
  // Dotted path of the object the row applies to, compared with the path that mergeCase builds as
  // it descends.
  const char* object;
  std::vector<std::string> keys, companions;
};
const Alternatives kAlternatives[] = {
    {"feed", {"rate_kmol_h", "rate_t_h", "rate_m3_h"}, {}},
    {"feed", {"composition", "analysis"}, {"specific_gravity", "distillation_K"}},
    {"reactors", {"bed", "tanks"}, {}}};
// Objects a partial case replaces whole: a feed is one composition.
const char* const kWhole[] = {"feed.composition", "feed.analysis"};

// True for an empty array too, so two empty arrays merge as a loop of no steps.
bool allObjects(const ordered_json& a) {
  return std::all_of(a.begin(), a.end(), [](const ordered_json& e) { return e.is_object(); });
}

ordered_json document(const std::string& text) { return json::parseDocument<ordered_json>(text, "case", "case"); }

// `doc` over its base; `chain` holds the files read so far, the first the
// one that holds `doc` (none for the text of a case).
ordered_json resolve(ordered_json doc, const fs::path& folder, std::optional<std::string> base,
                     std::vector<fs::path>& chain, int depth = 0) {
  if (!doc.is_object()) return doc;  // the reader refuses it
  // A base handed in by the caller wins: the document's own "base" is then not even checked, only
  // dropped below.
  if (!base && doc.contains("base")) {
    const ordered_json& b = doc["base"];
    if (!b.is_string() || b.get<std::string>().empty())
      throw json::InputError("case: case.base must be \"builtin\" or the path of a case file, not " +
                             json::clipped(b.dump()));
    base = b.get<std::string>();
  }
  // Dropped before the merge, so that the field doesn't end up in the resolved case.
  doc.erase("base");
  if (!base) return doc;
  // The case itself is at depth 0 and its fourth base at depth 4, so that fourth base may name no
  // further one, "builtin" included.
  if (depth == kMaxBaseDepth)
    throw json::InputError("case: case.base: " + json::clipped(*base) + " would be a base beyond " +
                           std::to_string(kMaxBaseDepth) + " bases under one another");
  ordered_json under;
  if (*base == "builtin") {
    under = document(std::string(kBuiltinCaseJson));
  } else {
    // A plain path: nothing in it is expanded.
    const fs::path file = fs::path(*base).is_relative() ? folder / *base : fs::path(*base);
    std::error_code error;
    const fs::path canonical = fs::weakly_canonical(file, error);
    // The canonical path makes two spellings of one file, such as a.json and x/../a.json, compare
    // equal; where it can't be had, the path as written is compared.
    const fs::path key = error ? file : canonical;
    // Each document has at most one base, so the chain is a single line and entries need no
    // removal on the way back.
    if (std::find(chain.begin(), chain.end(), key) != chain.end()) {
      std::string loop;
      for (const fs::path& p : chain) loop += p.string() + " -> ";
      throw json::InputError("case: case.base: the bases loop: " + json::clipped(loop + key.string(), 300));
    }
    chain.push_back(key);
    try {
      // The base's own relative base is read from the folder of the base, not from that of the
      // case. No base is handed down, so each file below names its own.
      under = resolve(document(readCaseFile(file.string())), file.parent_path(), std::nullopt, chain, depth + 1);
    } catch (const json::InputError& e) {
      // Each level adds its file as the error passes up, so the innermost base is named first.
      throw json::InputError(std::string(e.what()) + " (in the base " + json::clipped(file.string()) + ")");
    }
    if (!under.is_object()) throw json::InputError("case: the base " + json::clipped(file.string()) + " is not an object");
  }
  mergeCase(under, doc);
  return under;
}

}  // namespace

std::string readCaseFile(const std::string& path) {
  // What the path is, before anything is read: a device or a pipe may never end.
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (error || !fs::exists(status)) throw json::InputError("case: cannot read " + path);
  if (fs::is_directory(status)) throw json::InputError("case: " + path + " is a directory, not a case file");
  if (!fs::is_regular_file(status)) throw json::InputError("case: " + path + " is not a regular file");
  const std::uintmax_t size = fs::file_size(path, error);
  if (error || size > static_cast<std::uintmax_t>(kMaxCaseFileBytes))
    throw json::InputError("case: " + path + " is " + std::to_string(size) + " bytes; a case file is at most " +
                           std::to_string(kMaxCaseFileBytes) + " (" + std::to_string(kMaxCaseFileBytes >> 20) +
                           " MiB)");
  std::ifstream in(path);
  if (!in) throw json::InputError("case: cannot read " + path);
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) throw json::InputError("case: cannot read " + path);
  return text.str();
}

// Works in place: fields absent from `over` keep the base's value, and null removes a field. With
// a base feed of rate_kmol_h and composition, {"feed": {"rate_t_h": 50}} removes rate_kmol_h, adds
// rate_t_h and keeps the composition.
void mergeCase(ordered_json& under, const ordered_json& over, const std::string& path) {
  for (const Alternatives& a : kAlternatives) {
    if (path != a.object) continue;
    // A key set to null counts as named here, so it clears its alternatives as well and is then
    // removed itself in the loop below.
    if (std::none_of(a.keys.begin(), a.keys.end(), [&](const std::string& k) { return over.contains(k); })) continue;
    for (const std::vector<std::string>* keys : {&a.keys, &a.companions})
      for (const std::string& k : *keys)
        if (!over.contains(k)) under.erase(k);
  }
  for (const auto& [key, value] : over.items()) {
    if (value.is_null()) {
      under.erase(key);
      continue;
    }
    const std::string at = path.empty() ? key : path + "." + key;
    const auto it = under.find(key);
    const bool whole = std::find(std::begin(kWhole), std::end(kWhole), at) != std::end(kWhole);
    if (it != under.end() && it->is_object() && value.is_object() && !whole) {
      // The extended path lets the nested call find its own rows in kAlternatives and kWhole.
      mergeCase(*it, value, at);
    } else if (it != under.end() && it->is_array() && value.is_array() && it->size() == value.size() &&
               allObjects(*it) && allObjects(value)) {
      // Equal length is what pairs the elements by position. Three objects over a base of four
      // fail the test and replace the whole array.
      for (std::size_t i = 0; i < value.size(); ++i) mergeCase((*it)[i], value[i], at + "[" + std::to_string(i) + "]");
    } else {
      // Copied as it stands: a null nested inside a value that lands here is kept, since only
      // merged objects treat null as removal.
      under[key] = value;
    }
  }
}

ordered_json resolvedCase(const std::string& path, const std::string& base) {
  std::vector<fs::path> chain;
  std::optional<std::string> given;
  if (!base.empty()) given = base;
  // With neither a path nor a base, an empty case over "builtin" gives the built-in case itself.
  if (path.empty()) return resolve(ordered_json::object(), fs::path("."), given.value_or("builtin"), chain);
  std::error_code error;
  const fs::path canonical = fs::weakly_canonical(path, error);
  // The case file heads the chain, so a base that leads back to it is reported as a loop.
  chain.push_back(error ? fs::path(path) : canonical);
  return resolve(document(readCaseFile(path)), fs::path(path).parent_path(), given, chain);
}

ordered_json resolvedCaseText(const std::string& text) {
  std::vector<fs::path> chain;
  return resolve(document(text), fs::path("."), std::nullopt, chain);
}

}  // namespace reformer::host::data
