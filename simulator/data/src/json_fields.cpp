#include "reformer_host_data/json_fields.hpp"

#include <stdexcept>
#include <string_view>

namespace reformer::json {

template <class Json>
BasicFields<Json>::BasicFields(const Json& json, std::string source, std::string path)
    : json_(json), source_(std::move(source)), path_(std::move(path)) {
  if (!json_.is_object()) refuse(where() + " is not an object");
}

template <class Json>
std::string BasicFields<Json>::pathOf(const std::string& key) const {
  return path_.empty() ? key : path_ + "." + key;
}

template <class Json>
const Json* BasicFields<Json>::find(const std::string& key) const {
  const auto it = json_.find(key);
  return it == json_.end() ? nullptr : &*it;
}

template <class Json>
const Json& BasicFields<Json>::at(const std::string& key) const {
  const Json* v = find(key);
  if (!v) refuse("missing " + pathOf(key));
  return *v;
}

template <class Json>
BasicFields<Json> BasicFields<Json>::object(const std::string& key) const {
  return BasicFields(at(key), source_, pathOf(key));
}

template <class Json>
const Json& BasicFields<Json>::array(const std::string& key) const {
  const Json& v = at(key);
  if (!v.is_array()) refuse(pathOf(key) + " is not an array");
  return v;
}

template <class Json>
const Json& BasicFields<Json>::array(const std::string& key, std::size_t size, const std::string& elements) const {
  const Json& v = at(key);
  if (!v.is_array() || v.size() != size)
    refuse(pathOf(key) + " is not an array of " + std::to_string(size) + " " + elements);
  return v;
}

template <class Json>
BasicFields<Json> BasicFields<Json>::element(const std::string& key, std::size_t index) const {
  return BasicFields(array(key).at(index), source_, pathOf(key) + "[" + std::to_string(index) + "]");
}

template <class Json>
double BasicFields<Json>::number(const std::string& key) const {
  const Json& v = at(key);
  if (!v.is_number()) refuse(pathOf(key) + " is not a number");
  return v.template get<double>();
}

template <class Json>
std::string BasicFields<Json>::text(const std::string& key) const {
  const Json& v = at(key);
  if (!v.is_string()) refuse(pathOf(key) + " is not a string");
  return v.template get<std::string>();
}

template <class Json>
std::vector<double> BasicFields<Json>::numberArray(const std::string& key, std::size_t size) const {
  const Json& v = array(key, size, "numbers");
  std::vector<double> out(size);
  for (std::size_t i = 0; i < size; ++i) {
    if (!v[i].is_number()) refuse(pathOf(key) + "[" + std::to_string(i) + "] is not a number");
    out[i] = v[i].template get<double>();
  }
  return out;
}

template <class Json>
double BasicFields<Json>::number(const std::string& key, const std::string& refusal) const {
  const Json* v = find(key);
  if (!v || !v->is_number()) fail(refusal);
  return v->template get<double>();
}

template <class Json>
std::string BasicFields<Json>::text(const std::string& key, const std::string& refusal) const {
  const Json* v = find(key);
  if (!v || !v->is_string()) fail(refusal);
  return v->template get<std::string>();
}

template <class Json>
void BasicFields<Json>::only(std::initializer_list<const char*> keys) const {
  for (const auto& [key, value] : json_.items()) {
    bool known = false;
    for (const char* k : keys) known = known || key == std::string_view(k);
    if (!known) fail("unknown field \"" + key + "\"");
  }
}

template <class Json>
void BasicFields<Json>::fail(const std::string& what) const {
  refuse(where() + ": " + what);
}

template <class Json>
void BasicFields<Json>::fail(const std::string& key, const std::string& what) const {
  refuse(pathOf(key) + ": " + what);
}

template <class Json>
void BasicFields<Json>::refuse(const std::string& message) const {
  throw std::runtime_error(source_ + ": " + message);
}

template class BasicFields<nlohmann::json>;
template class BasicFields<nlohmann::ordered_json>;

}  // namespace reformer::json
