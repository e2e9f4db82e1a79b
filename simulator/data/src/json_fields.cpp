/*
 * Parses JSON text and reads typed fields from it, turning each refusal into an InputError that
 * says where in the document the trouble lies. During parsing a tracker follows the parser's
 * events to know the current path and to refuse duplicate keys. Afterwards BasicFields wraps one
 * object with its source name and path, and makes readers for nested objects whose paths extend
 * its own. The text helpers keep messages short and suggest a near name for a misspelt key.
 */
#include "reformer_host_data/json_fields.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>
#include <stdexcept>
#include <string_view>

namespace reformer::json {

// The limit counts bytes of the text kept; the note on the full size comes on top of it.
std::string clipped(const std::string& text, std::size_t limit) {
  if (text.size() <= limit) return text;
  return text.substr(0, limit) + "... (" + std::to_string(text.size()) + " characters)";
}

std::string shown(double value) {
  char buffer[32];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  return std::string(buffer, end);
}

// Counts the single-character insertions, deletions and replacements that turn `a` into `b`.
std::size_t edits(const std::string& a, const std::string& b) {
  // One row at a time.
  std::vector<std::size_t> row(b.size() + 1);
  // The row for an empty prefix of `a`: reaching j characters of `b` takes j insertions.
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    // Keeps the value up and to the left, which the single row overwrites as it goes.
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      // The least of dropping a character of `a`, adding one of `b`, or pairing the two, which is
      // free if they match. At this point row[j] is still the row above and row[j - 1] already the
      // current one.
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

std::string nearest(const std::string& name, const std::vector<std::string>& known) {
  // A name far longer than any key is no slip.
  constexpr std::size_t kLongest = 64;
  if (name.size() > kLongest) return "";
  std::string best;
  // One more than the distance allowed, as the test below is strict. An 8-letter name allows 8 / 3
  // = 2 edits; names under 6 letters allow 1. On a tie the earlier known name stays.
  std::size_t bestDistance = std::max<std::size_t>(1, name.size() / 3) + 1;
  for (const std::string& k : known)
    if (const std::size_t d = edits(name, k); d < bestDistance) bestDistance = d, best = k;
  return best;
}

namespace {

// Where the parser is in the document: the path of the value being read,
// and the keys each open object has had.
class PathTracker {
 public:
  explicit PathTracker(std::string root) : root_(std::move(root)) {}

  std::string path() const {
    std::string p = root_;
    for (std::size_t i = 0; i < frames_.size(); ++i) {
      const Frame& f = frames_[i];
      if (f.array) {
        // Builds paths such as case.reactors[2].bed. An object that has had no key yet adds
        // nothing.
        p += "[" + std::to_string(f.index) + "]";
      } else if (!f.key.empty()) {
        p += (p.empty() ? "" : ".") + clipped(f.key);
      }
    }
    return p;
  }
  std::string where() const {
    const std::string p = path();
    return p.empty() ? "top level" : p;
  }

  // A parser event; a duplicate key is refused.
  template <class Json>
  void event(nlohmann::detail::parse_event_t e, const Json& parsed, const std::string& source) {
    using E = nlohmann::detail::parse_event_t;
    switch (e) {
      case E::object_start: frames_.push_back({}); break;
      case E::array_start: frames_.emplace_back().array = true; break;
      case E::key: {
        Frame& f = frames_.back();
        f.key = parsed.template get<std::string>();
        // The key is stored in the frame before this test, so the path in the message ends in the
        // duplicate itself. Without the test the parser would quietly keep just one of the two
        // values.
        if (!f.keys.insert(f.key).second) throw InputError(source + ": " + where() + ": duplicate key");
        break;
      }
      case E::object_end:
      // The frame is popped first, so that completed() counts the closed container as an element
      // of its parent.
      case E::array_end: frames_.pop_back(); completed(); break;
      case E::value: completed(); break;
    }
  }

 private:
  // One open object or array. An array uses index, the position of the element being read; an
  // object uses key, its latest, and keys, all it has had.
  struct Frame {
    bool array = false;
    std::size_t index = 0;
    std::string key;
    std::set<std::string> keys;
  };
  // Moves an enclosing array on to its next element. In an object nothing moves, as the next key
  // event sets the place.
  void completed() {
    if (!frames_.empty() && frames_.back().array) ++frames_.back().index;
  }

  std::string root_;
  std::vector<Frame> frames_;
};

}  // namespace

template <class Json>
Json parseDocument(const std::string& text, const std::string& source, const std::string& rootPath) {
  PathTracker tracker(rootPath);
  try {
    // The callback gets each event while the text is being read, so the tracker still stands at
    // the failing place when the parser throws. Returning true keeps every value.
    return Json::parse(text, [&](int, nlohmann::detail::parse_event_t e, Json& parsed) {
      tracker.event(e, parsed, source);
      return true;
    });
  } catch (const nlohmann::detail::exception& e) {
    // The parser's words, with its last read cut: a malformed number or
    // string may be very long.
    throw InputError(source + ": " + tracker.where() + ": not valid JSON: " + clipped(e.what(), 200));
  }
}

// The template's body is in this source file, so other sources can link only against the types
// instantiated here; the same holds for BasicFields at the end.
template nlohmann::json parseDocument(const std::string&, const std::string&, const std::string&);
template nlohmann::ordered_json parseDocument(const std::string&, const std::string&, const std::string&);

template <class Json>
BasicFields<Json>::BasicFields(const Json& json, std::string source, std::string path)
    : json_(json), source_(std::move(source)), path_(std::move(path)) {
  // Checked on construction, so the other methods may look up keys without testing the type again.
  if (!json_.is_object()) refuse(where() + " is not an object");
}

template <class Json>
std::string BasicFields<Json>::pathOf(const std::string& key) const {
  return path_.empty() ? key : path_ + "." + key;
}

template <class Json>
const Json* BasicFields<Json>::find(const std::string& key) const {
  // A field that holds null is found and returned; only an absent one gives nullptr.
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
  // The new reader carries the longer path, so its errors name the field from the root, and its
  // constructor refuses a value that isn't an object.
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
  // The index must be below the array's size: past it, the library's own exception is thrown, not
  // an InputError.
  return BasicFields(array(key).at(index), source_, pathOf(key) + "[" + std::to_string(index) + "]");
}

template <class Json>
double BasicFields<Json>::number(const std::string& key) const {
  const Json& v = at(key);
  if (!v.is_number()) refuse(pathOf(key) + " is not a number");
  return v.template get<double>();
}

template <class Json>
int64_t BasicFields<Json>::integer(const std::string& key) const {
  const Json& v = at(key);
  // A signed integer fits int64_t as it is. The parser stores whole numbers from 0 up as unsigned,
  // so these go on to the limit below.
  if (v.is_number_integer() && !v.is_number_unsigned()) return v.template get<int64_t>();
  if (!v.is_number()) refuse(pathOf(key) + " is not a number");
  // Doubles hold every whole number up to 2^53 exactly.
  constexpr double kExact = 9007199254740992.0;
  const double d = v.template get<double>();
  // Unsigned values are compared as integers, because 2^53 + 1 would round to 2^53 as a double and
  // pass.
  if (v.is_number_unsigned() ? v.template get<uint64_t>() > static_cast<uint64_t>(kExact) : std::abs(d) > kExact)
    fail(key, "must be a whole number of at most 2^53, not " + clipped(v.dump()));
  // A number written with a fraction or exponent is accepted if it is whole: 3.0 gives 3, while
  // 3.5 is refused.
  if (std::floor(d) != d) fail(key, "must be a whole number, not " + clipped(v.dump()));
  return static_cast<int64_t>(d);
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
  // A missing field and one of the wrong type get the same message, in the caller's words. The
  // other overload tells the two apart.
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
  only(std::vector<std::string>(keys.begin(), keys.end()));
}

// Stops at the first unknown key. An ordered_json is walked in the order of the document, so that
// is the first one written there.
template <class Json>
void BasicFields<Json>::only(const std::vector<std::string>& keys) const {
  for (const auto& [key, value] : json_.items()) {
    if (std::find(keys.begin(), keys.end(), key) != keys.end()) continue;
    const std::string near = nearest(key, keys);
    fail("unknown field \"" + clipped(key) + "\"" + (near.empty() ? "" : " (did you mean \"" + near + "\"?)"));
  }
}

template <class Json>
void BasicFields<Json>::fail(const std::string& what) const {
  // The document itself is named once: "case: unknown field ...".
  refuse(where() == source_ ? what : where() + ": " + what);
}

template <class Json>
void BasicFields<Json>::fail(const std::string& key, const std::string& what) const {
  refuse(pathOf(key) + ": " + what);
}

template <class Json>
void BasicFields<Json>::refuse(const std::string& message) const {
  // The class's own refusals all end here, which gives them one type and the source name in front.
  // It does not return, so callers go on to use a value right after their check.
  throw InputError(source_ + ": " + message);
}

template class BasicFields<nlohmann::json>;
template class BasicFields<nlohmann::ordered_json>;

}  // namespace reformer::json
