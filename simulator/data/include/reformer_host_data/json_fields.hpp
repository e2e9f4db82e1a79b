// Fields of a JSON document read with their paths. Every refusal is a
// std::runtime_error that begins with the document's name ("case",
// "plant.json") and names the field by its path from the root:
//   case: missing case.reactors.h2_hc_ratio
//   case: case.feed.rate_kmol_h is not a number
//   case: case.reactors.catalyst_split is not an array of 3 numbers
//   plant.json: measurements[0]: unknown field "sigam"
//   plant.json: measurements[0] (T1): needs a numeric sigma   (a reader's own words)
// Depends on nothing but nlohmann_json, so that any reader may use it.
#pragma once

#include <nlohmann/json.hpp>

#include <array>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <vector>

namespace reformer::json {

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
  std::string text(const std::string& key) const;
  template <std::size_t N>
  std::array<double, N> numbers(const std::string& key) const;

  // Refused with the reader's own words, at this object, where the field is
  // missing or of another type.
  double number(const std::string& key, const std::string& refusal) const;
  std::string text(const std::string& key, const std::string& refusal) const;

  // Refuses the first field not among `keys`.
  void only(std::initializer_list<const char*> keys) const;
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

extern template class BasicFields<nlohmann::json>;
extern template class BasicFields<nlohmann::ordered_json>;

using Fields = BasicFields<nlohmann::json>;
using OrderedFields = BasicFields<nlohmann::ordered_json>;

}  // namespace reformer::json
