// Fields of a JSON document read with their paths. Every refusal is a
// std::runtime_error that begins with the document's name ("case",
// "plant.json") and names the field by its path from the root:
//   case: missing case.reactors.h2_hc_ratio
//   case: case.feed.rate_kmol_h is not a number
//   case: case.reactors.catalyst_split is not an array of 3 numbers
//   plant.json: measurements[0]: unknown field "sigam"
//   plant.json: measurements[0] (T1): needs a numeric sigma   (a reader's own words)
//   case: case.reactors: unknown field "catalyst_kgs" (did you mean "catalyst_kg"?)
// Refusals are InputError; text taken from the document (a key, a number,
// the parser's last read) is cut to a readable length.
// Depends on nothing but nlohmann_json, so that any reader may use it.
#pragma once

#include <nlohmann/json.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

namespace reformer::json {

// What a reader refuses in its input: the input cannot be used as it is.
struct InputError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// `text` as it goes into a message: at most `limit` characters, a longer one
// cut with its length stated.
std::string clipped(const std::string& text, std::size_t limit = 80);
// A number as a message shows it: the shortest text that reads back equal.
std::string shown(double value);
// The edit distance of two texts: insertions, deletions and substitutions.
std::size_t edits(const std::string& a, const std::string& b);
// The one of `known` nearest to `name` by edits, or "" when none is near
// enough to be a slip.
std::string nearest(const std::string& name, const std::vector<std::string>& known);

// A JSON document parsed as `source` ("case"), its root called `rootPath` in
// messages: a duplicate key is refused, and a document that does not parse
// is refused naming the field being read ("case: case.feed.rate_kmol_h: not
// valid JSON: ...").
template <class Json>
Json parseDocument(const std::string& text, const std::string& source, const std::string& rootPath);

template <class Json>
class BasicFields {
 public:
  // The object `json` at `path` of the document `source` ("" for the root,
  // which messages call "top level"); refused unless it is an object.
  BasicFields(const Json& json, std::string source, std::string path);

  const Json& json() const { return json_; }
  const std::string& path() const { return path_; }
  // The path of one of the object's fields.
  std::string pathOf(const std::string& key) const;
  // The same object under another name in messages, e.g. with its tag.
  BasicFields named(std::string path) const { return BasicFields(json_, source_, std::move(path)); }

  bool has(const std::string& key) const { return json_.contains(key); }
  // Nullptr where the object has no such field.
  const Json* find(const std::string& key) const;
  const Json& at(const std::string& key) const;
  BasicFields object(const std::string& key) const;
  const Json& array(const std::string& key) const;
  // An array of `size` elements; `elements` names them in the refusal.
  const Json& array(const std::string& key, std::size_t size, const std::string& elements) const;
  // Element `index` of the array field `key`, an object.
  BasicFields element(const std::string& key, std::size_t index) const;
  double number(const std::string& key) const;
  // A number that is a whole number (2, 2.0 or 2e1; not 2.5) within what an
  // int64_t holds exactly.
  int64_t integer(const std::string& key) const;
  std::string text(const std::string& key) const;
  template <std::size_t N>
  std::array<double, N> numbers(const std::string& key) const;

  // Refused with the reader's own words, at this object, where the field is
  // missing or of another type.
  double number(const std::string& key, const std::string& refusal) const;
  std::string text(const std::string& key, const std::string& refusal) const;

  // Refuses the first field not among `keys`, naming the nearest of them.
  void only(std::initializer_list<const char*> keys) const;
  void only(const std::vector<std::string>& keys) const;
  // "SOURCE: PATH: WHAT", and of one field "SOURCE: PATH.KEY: WHAT".
  [[noreturn]] void fail(const std::string& what) const;
  [[noreturn]] void fail(const std::string& key, const std::string& what) const;

 private:
  [[noreturn]] void refuse(const std::string& message) const;
  // The path in messages: "top level" at the root.
  std::string where() const { return path_.empty() ? "top level" : path_; }
  std::vector<double> numberArray(const std::string& key, std::size_t size) const;

  const Json& json_;
  std::string source_, path_;
};

template <class Json>
template <std::size_t N>
std::array<double, N> BasicFields<Json>::numbers(const std::string& key) const {
  const std::vector<double> v = numberArray(key, N);
  std::array<double, N> out{};
  for (std::size_t i = 0; i < N; ++i) out[i] = v[i];
  return out;
}

extern template nlohmann::json parseDocument(const std::string&, const std::string&, const std::string&);
extern template nlohmann::ordered_json parseDocument(const std::string&, const std::string&, const std::string&);
extern template class BasicFields<nlohmann::json>;
extern template class BasicFields<nlohmann::ordered_json>;

using Fields = BasicFields<nlohmann::json>;
using OrderedFields = BasicFields<nlohmann::ordered_json>;

}  // namespace reformer::json
