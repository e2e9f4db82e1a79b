/*
 * Turns JSON text into a Case whose positions have been checked against the size of x, or throws a
 * CaseError of one line that names the field. The order in parseWith matters: the descriptor and
 * the size of x come first, because the block checks, the filling of x and the reactions all rely
 * on them. Reader does the type and range checks, and FieldTracker is used only after a parse has
 * failed. Calculator values that a case leaves out are taken from the built-in sample, which is
 * parsed once by the same code without defaults.
 */
#include "tools/case_file.hpp"

#include "tools/calculator_models.hpp"
#include "tools/one_line.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace reformer::check {

namespace {

using nlohmann::json;

// More positions than any block of a model needs: a larger vector is refused
// before it is allocated.
constexpr int64_t kLargestVector = 1'000'000;

// A value as shown in a message: numbers and words as written, an array or
// an object only named (a deeply nested one is not walked).
std::string shown(const json& value) {
  if (value.is_array()) return "an array";
  if (value.is_object()) return "an object";
  std::string text = value.dump();
  // The result never exceeds 40 characters: a text of 41 is cut to its first 37 and three dots.
  return text.size() > 40 ? text.substr(0, 37) + "..." : text;
}

// Where in the text a value fails to parse: follows the fields and array
// entries, so that an error of the parser can be named by its field.
class FieldTracker : public nlohmann::json_sax<json> {
 public:
  std::string failedAt;  // the field being read when parsing failed
  std::string token;

  bool null() override { return value(); }
  bool boolean(bool) override { return value(); }
  bool number_integer(number_integer_t) override { return value(); }
  bool number_unsigned(number_unsigned_t) override { return value(); }
  bool number_float(number_float_t, const string_t&) override { return value(); }
  bool string(string_t&) override { return value(); }
  bool binary(binary_t&) override { return value(); }
  bool start_object(std::size_t) override {
    // Each open object or array has one frame, outermost first, so the stack read from the bottom
    // is the path to the current value.
    frames_.push_back({false, 0, {}});
    return true;
  }
  bool key(string_t& name) override {
    frames_.back().key = name;
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override {
    frames_.push_back({true, 0, {}});
    return true;
  }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string& last, const nlohmann::detail::exception&) override {
    // The path must be taken here, while the frames are still those of the failing value;
    // returning false then stops the parser. For {"x": {"ranges": [1, 2, oops it is "x.ranges[2]".
    failedAt = path();
    token = last;
    return false;
  }

 private:
  struct Frame {
    bool array;
    std::size_t index;
    std::string key;
  };
  bool value() {
    // The index counts finished entries, which makes it the zero-based index of the entry now
    // being read. In an object the key does this job, so nothing is counted.
    if (!frames_.empty() && frames_.back().array) ++frames_.back().index;
    return true;
  }
  bool close() {
    // A closed container is itself an entry of its parent, so its frame goes first and the parent
    // is counted after. In [[1], 2 the outer index is 1 when the 2 is read.
    frames_.pop_back();
    return value();
  }
  std::string path() const {
    std::string s;
    for (const Frame& f : frames_)
      s += f.array ? "[" + std::to_string(f.index) + "]" : (s.empty() ? "" : ".") + f.key;
    return s;
  }
  std::vector<Frame> frames_;
};

// Reads the fields of one case, naming the field of every error.
class Reader {
 public:
  explicit Reader(std::string source) : source_(std::move(source)) {}

  // Throws the one-line error; names and values from the file are shown
  // with control characters and stray bytes escaped.
  [[noreturn]] void fail(const std::string& where, const std::string& what) const {
    throw CaseError(oneLine("case " + source_ + ": " + (where.empty() ? "" : where + ": ") + what));
  }

  const json& field(const json& object, const std::string& where, const char* name) const {
    // `contains` is false for anything but an object, so the callers check the type first to give
    // the better message. The reference returned points into the parsed document and lives no
    // longer than it.
    if (!object.contains(name)) fail(where, std::string("missing field \"") + name + "\"");
    return object.at(name);
  }

  int64_t integer(const json& value, const std::string& where) const {
    if (!value.is_number_integer()) fail(where, "expected an integer, found " + shown(value));
    // The parser keeps non-negative integers as unsigned, so 9223372036854775808 would pass the
    // type test and turn negative in the conversion. A value such as 1.0 is stored as a float and
    // is refused by the type test above.
    if (value.is_number_unsigned() && value.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX))
      fail(where, shown(value) + " is out of range");
    return value.get<int64_t>();
  }

  double number(const json& value, const std::string& where) const {
    // Integers are accepted too and converted to double.
    if (!value.is_number()) fail(where, "expected a number, found " + shown(value));
    return value.get<double>();
  }

  bool boolean(const json& value, const std::string& where) const {
    if (!value.is_boolean()) fail(where, "expected true or false, found " + shown(value));
    return value.get<bool>();
  }

  const json& array(const json& value, const std::string& where) const {
    if (!value.is_array()) fail(where, "expected an array");
    return value;
  }

  const json& object(const json& value, const std::string& where) const {
    if (!value.is_object()) fail(where, "expected an object");
    return value;
  }

  std::vector<int64_t> integers(const json& value, const std::string& where) const {
    std::vector<int64_t> out;
    std::size_t i = 0;
    // Entries are named from 0 as in JSON, "descriptor[3]" being the fourth word, while positions
    // in x count from 1.
    for (const json& v : array(value, where)) out.push_back(integer(v, where + "[" + std::to_string(i++) + "]"));
    return out;
  }

  std::vector<double> numbers(const json& value, const std::string& where) const {
    std::vector<double> out;
    std::size_t i = 0;
    for (const json& v : array(value, where)) out.push_back(number(v, where + "[" + std::to_string(i++) + "]"));
    return out;
  }

  // The size of a vector, from 1 to kLargestVector positions.
  int64_t vectorSize(const json& value, const std::string& where) const {
    const int64_t size = integer(value, where);
    if (size < 1) fail(where, "the vector needs at least one entry");
    if (size > kLargestVector) fail(where, "at most " + std::to_string(kLargestVector) + " positions");
    return size;
  }

  // A position k of a vector of `size` entries.
  int64_t position(int64_t k, int64_t size, const std::string& where, const std::string& what) const {
    // Both ends are allowed: with size 42, 1 and 42 pass while 0 and 43 fail. Code that indexes x
    // with k - 1 depends on this check having been made.
    if (k < 1 || k > size)
      fail(where, what + " x(" + std::to_string(k) + ") lies outside x(1.." + std::to_string(size) + ")");
    return k;
  }

  // Fills `x` from an x object: "fill", then "ranges", then the named blocks
  // (kinetics only; `blockStart` gives their first positions), then "at".
  void fillVector(const json& fields, const std::string& where, std::vector<double>& x,
                  const std::map<std::string, int64_t>& blockStart) const {
    object(fields, where);
    // The vector must already have its final size; "size" is accepted as a field below but not
    // applied here. Later steps overwrite earlier ones: fill 1, a range 2 to 4 of 5 and an "at" of
    // 7 for position 3 give 1, 5, 7, 5, 1 and so on.
    const int64_t size = static_cast<int64_t>(x.size());
    // Indexing a const json requires the key to exist, so every optional field is guarded by
    // `contains`.
    if (fields.contains("fill")) std::fill(x.begin(), x.end(), number(fields["fill"], where + ".fill"));
    if (fields.contains("ranges")) {
      std::size_t i = 0;
      for (const json& range : array(fields["ranges"], where + ".ranges")) {
        const std::string at = where + ".ranges[" + std::to_string(i++) + "]";
        object(range, at);
        const int64_t from = position(integer(field(range, at, "from"), at + ".from"), size, at, "from");
        const int64_t to = position(integer(field(range, at, "to"), at + ".to"), size, at, "to");
        const double value = number(field(range, at, "value"), at + ".value");
        // A reversed range would otherwise set nothing without a word; equal ends are fine and set
        // one entry.
        if (to < from) fail(at, "\"to\" lies before \"from\"");
        for (int64_t k = from; k <= to; ++k) x[static_cast<std::size_t>(k - 1)] = value;
      }
    }
    // A std::map is walked in the order of its keys, so where blocks overlap "species" is written
    // last, whatever the order in the file.
    for (const auto& [name, start] : blockStart) {
      if (!fields.contains(name)) continue;
      const std::vector<double> values = numbers(fields[name], where + "." + name);
      const int64_t last = start + static_cast<int64_t>(values.size()) - 1;
      // Checking the last entry is enough because the start has been checked against the
      // descriptor: three values from 11 end at 13. An empty list has its last entry one before
      // the start, which could be 0, so it is left out of the check.
      if (!values.empty())
        position(last, size, where + "." + name, "the block's last entry, at");
      for (std::size_t i = 0; i < values.size(); ++i)
        x[static_cast<std::size_t>(start - 1) + i] = values[i];
    }
    for (const auto& [name, block] : fields.items()) {
      static const char* known[] = {"size", "fill", "ranges", "at", "species", "reactorWide", "parameters"};
      bool ok = false;
      for (const char* k : known) ok = ok || name == k;
      if (!ok) fail(where, "unknown field \"" + name + "\"");
      // An empty blockStart marks a calculator's vector, whose caller passes no blocks; a named
      // block there would otherwise be ignored.
      if (blockStart.empty() && (name == "species" || name == "reactorWide" || name == "parameters"))
        fail(where, "named blocks belong to the kinetics vector only");
      (void)block;
    }
    if (fields.contains("at")) {
      for (const auto& [key, value] : object(fields["at"], where + ".at").items()) {
        const std::string at = where + ".at." + key;
        int64_t k = 0;
        std::size_t used = 0;
        try {
          // `used` tells how much of the key was read: "12" uses both characters, "12a" only two
          // of three and is refused. Text without a number and numbers too large throw, and end in
          // the same message through used = 0.
          k = std::stoll(key, &used);
        } catch (...) {
          used = 0;
        }
        if (used == 0 || used != key.size()) fail(at, "a position must be a whole number");
        position(k, size, at, "position");
        x[static_cast<std::size_t>(k - 1)] = number(value, at);
      }
    }
  }

 private:
  std::string source_;
};

Reaction readReaction(const Reader& in, const json& r, const std::string& where, const Case& c) {
  in.object(r, where);
  Reaction out;
  out.type = in.integer(in.field(r, where, "type"), where + ".type");
  if (out.type < 1 || out.type > 10) in.fail(where + ".type", "a reaction type is 1 to 10");
  // A missing name, or one that is not a string, is replaced and not refused: type 3 becomes "type
  // 3".
  out.name = r.contains("name") && r["name"].is_string() ? r["name"].get<std::string>()
                                                          : "type " + std::to_string(out.type);
  if (r.contains("reversible")) out.reversible = in.boolean(r["reversible"], where + ".reversible");
  if (r.contains("reactants")) out.reactants = in.integers(r["reactants"], where + ".reactants");
  if (r.contains("products")) out.products = in.integers(r["products"], where + ".products");
  if (r.contains("exponents")) out.exponents = in.numbers(r["exponents"], where + ".exponents");
  // Applies to absent lists as well: products without exponents are refused, while leaving out
  // both gives 0 and 0 and passes.
  if (out.exponents.size() != out.products.size())
    in.fail(where, "\"exponents\" needs one exponent per entry of \"products\"");
  if (out.type <= 7 && out.reactants.empty())
    in.fail(where, "types 1 to 7 read the first entry of \"reactants\"");
  // A reaction without its own positions shares those of the descriptor. Either way they are
  // checked below, so descriptorOf can hand them out without another test.
  out.kPosition = r.contains("k") ? in.integer(r["k"], where + ".k") : c.word(5);
  out.KPosition = r.contains("K") ? in.integer(r["K"], where + ".K") : c.word(6);
  in.position(out.kPosition, c.size(), where, "k at");
  in.position(out.KPosition, c.size(), where, "K at");
  for (const auto* list : {&out.reactants, &out.products})
    for (int64_t species : *list) {
      if (species < 1) in.fail(where, "species number " + std::to_string(species) + " is below 1");
      // Comes before the sum with word 3, which a huge species number could overflow. The check
      // after it is the exact one: with word 3 at 61, species 2 stands at x(62), and that must lie
      // within x.
      if (species > kLargestVector) in.fail(where, "species " + std::to_string(species) + " lies outside x(1.." + std::to_string(c.size()) + ")");
      in.position(c.word(3) + species - 1, c.size(), where,
                  "species " + std::to_string(species) + " stands at");
    }
  return out;
}

void readCalculators(const Reader& in, const json& fields, const std::string& where, Case& c) {
  for (const CalculatorModel& shape : kCalculatorModels) {
    // A model left out keeps what c.calculators already holds; parseWith checks afterwards that
    // none is lacking.
    if (!fields.contains(shape.name)) continue;
    const std::string at = where + "." + shape.name;
    const json& entry = in.object(fields[shape.name], at);
    const json& xs = in.object(in.field(entry, at, "x"), at);
    int64_t size = shape.variables;
    if (xs.contains("size")) size = in.vectorSize(xs["size"], at + ".x.size");
    // The model reads this many entries of x, so a shorter vector would be read past its end. TST
    // needs 42; a larger size is allowed.
    if (size < shape.variables)
      in.fail(at + ".x.size", std::string(shape.name) + " reads " + std::to_string(shape.variables) +
                                  " variables");
    CalculatorInput input;
    input.x.assign(static_cast<std::size_t>(size), 0.0);
    in.fillVector(xs, at + ".x", input.x, {});
    // Replaces the default as a whole. Entries the file does not set are 0 and not the sample's
    // values.
    c.calculators[shape.name] = std::move(input);
  }
  for (const auto& [name, value] : fields.items()) {
    // The loop above looks up only known names, so a misspelt model would go unnoticed without
    // this pass over the fields.
    bool known = false;
    for (const CalculatorModel& shape : kCalculatorModels) known = known || name == shape.name;
    if (!known) in.fail(where, "no calculator named \"" + name + "\"");
    (void)value;
  }
}

Case parseWith(const std::string& text, const std::string& source, const Case* defaults) {
  const Reader in(source);
  json root;
  try {
    root = json::parse(text);
  } catch (const json::exception& e) {
    // Parsed again to name the field: a number too large for a double, say.
    FieldTracker where;
    (void)json::sax_parse(text, &where);
    // Id 406 is the JSON library's number overflow, as for 1e999, and gets a message of its own
    // with the number in it.
    if (e.id == 406) in.fail(where.failedAt, where.token + " is out of the range of a double");
    std::string what = e.what();
    // The library's messages start with a bracketed id such as "[json.exception.parse_error.101]
    // "; the text after it is kept, or the whole message if there is no such prefix.
    const std::size_t cut = what.find("] ");
    in.fail(where.failedAt, "malformed JSON: " + (cut == std::string::npos ? what : what.substr(cut + 2)));
  }
  in.object(root, "(top level)");

  Case c;
  c.source = source;
  c.name = root.contains("name") && root["name"].is_string() ? root["name"].get<std::string>() : source;
  if (root.contains("z")) c.z = in.number(root["z"], "z");
  if (root.contains("perturbation")) c.perturbation = in.number(root["perturbation"], "perturbation");

  const std::vector<int64_t> words = in.integers(in.field(root, "", "descriptor"), "descriptor");
  if (words.size() != 12) in.fail("descriptor", "expected the 12 words 1 to 12");
  // Must precede every use of c.word(), which the block checks, the named blocks and readReaction
  // all make.
  std::copy(words.begin(), words.end(), c.descriptor.begin());

  const json& xs = in.object(in.field(root, "", "x"), "x");
  const int64_t size = in.vectorSize(in.field(xs, "x", "size"), "x.size");
  c.x.assign(static_cast<std::size_t>(size), 0.0);
  // The block is taken as at least 49 long, and a longer list extends it: 60 values make the check
  // below cover 60 positions. A value that is no array is not refused here but by fillVector.
  if (xs.contains("species")) c.speciesCount = std::max<int64_t>(49, static_cast<int64_t>(xs["species"].size()));

  // Every word some entry point reads holds a position, and the blocks fit in x.
  const struct {
    int word;
    const char* what;
    int64_t length;
  } blocks[] = {{2, "P (word 2)", 1},
                {3, "the species block (word 3)", c.speciesCount},
                {5, "k (word 5)", 1},
                {6, "K (word 6)", 1},
                {7, "g(1..8) (word 7)", 8},
                {8, "p(1..40) (word 8)", 40},
                {9, "the copy (word 9)", 1},
                {11, "the ratio (word 11)", 1},
                {12, "the divisor (word 12)", 1}};
  for (const auto& b : blocks) {
    // The start is checked before the end, so the sum in the second check adds a small length to a
    // position already within x. With 100 entries, p(1..40) may start at 61 and end at 100; a
    // start at 62 ends at 101 and fails.
    in.position(c.word(b.word), size, "descriptor", std::string(b.what) + " at");
    in.position(c.word(b.word) + b.length - 1, size, "descriptor",
                std::string(b.what) + " ends at");
  }
  in.fillVector(xs, "x", c.x, {{"species", c.word(3)}, {"reactorWide", c.word(7)}, {"parameters", c.word(8)}});

  const json& reactions = in.array(in.field(root, "", "reactions"), "reactions");
  if (reactions.empty()) in.fail("reactions", "the rate routine needs at least one reaction");
  std::size_t i = 0;
  for (const json& r : reactions) {
    // The case is passed while still being built; readReaction uses just its descriptor words and
    // its size, which are final by now.
    c.reactions.push_back(readReaction(in, r, "reactions[" + std::to_string(i) + "]", c));
    ++i;
  }

  // Copied before the file's own values are read, so a case that gives only TST keeps the sample's
  // values for the other models.
  if (defaults != nullptr) c.calculators = defaults->calculators;
  if (root.contains("calculators")) readCalculators(in, in.object(root["calculators"], "calculators"), "calculators", c);
  // Makes sure that a lookup of any model in c.calculators succeeds, as the checks do by name with
  // at(). With defaults this already holds, so it matters for the sample itself.
  for (const CalculatorModel& shape : kCalculatorModels)
    if (!c.calculators.count(shape.name))
      in.fail("calculators", std::string("no values for ") + shape.name);
  // A misspelt optional field such as "perturbaton" would otherwise leave the default in force
  // without notice.
  for (const auto& [name, value] : root.items()) {
    static const char* known[] = {"name", "z", "perturbation", "descriptor", "x", "reactions", "calculators"};
    bool ok = false;
    for (const char* k : known) ok = ok || name == k;
    if (!ok) in.fail("", "unknown field \"" + name + "\"");
    (void)value;
  }
  return c;
}

}  // namespace

std::array<int64_t, 12> Case::descriptorOf(const Reaction& r) const {
  std::array<int64_t, 12> words = descriptor;
  // Words are numbered from 1 and the array from 0, so these are words 5 and 6. The change is made
  // in a copy, and the case's own descriptor stays as read.
  words[4] = r.kPosition;
  words[5] = r.KPosition;
  return words;
}

std::string Case::describe(int64_t k) const {
  std::string s = "x(" + std::to_string(k) + ")";
  // The range is half open: with word 7 at 101, x(108) is g(8) and x(109) is outside.
  auto in = [&](int w, int64_t length) { return k >= word(w) && k < word(w) + length; };
  // The tests are independent, so a position with several roles collects all their labels, and one
  // with none is returned as plain "x(k)".
  if (k == word(2)) s += " P";
  if (in(3, speciesCount)) s += " c(" + std::to_string(k - word(3) + 1) + ")";
  if (in(7, 8)) s += " g(" + std::to_string(k - word(7) + 1) + ")";
  if (in(8, 40)) s += " p(" + std::to_string(k - word(8) + 1) + ")";
  if (k == word(9)) s += " copy";
  if (k == word(11)) s += " ratio";
  if (k == word(12)) s += " divisor";
  for (std::size_t r = 0; r < reactions.size(); ++r) {
    // Reactions are counted from 1 here, unlike in the reader's messages, where the first is
    // reactions[0].
    if (k == reactions[r].kPosition) s += " k of reaction " + std::to_string(r + 1);
    if (k == reactions[r].KPosition) s += " K of reaction " + std::to_string(r + 1);
  }
  return s;
}

Case parseCase(const std::string& text, const std::string& source) {
  // Parsed on the first call and kept. It goes to parseWith directly because calling parseCase
  // here would enter this initialisation again.
  static const Case sample = parseWith(sampleCaseText(), "built-in sample", nullptr);
  return parseWith(text, source, &sample);
}

Case loadCase(const std::string& path) {
  if (path.empty() || path == "sample") return parseCase(sampleCaseText(), "built-in sample");
  namespace fs = std::filesystem;
  constexpr std::uintmax_t kLargestFile = std::uintmax_t{64} << 20;
  std::error_code ec;
  // With an error code the query does not throw; a missing file gives a status for which `exists`
  // is false, and so ends in a CaseError like the others.
  const fs::file_status status = fs::status(path, ec);
  if (!fs::exists(status)) throw CaseError(oneLine("case " + path + ": cannot open the file"));
  // Directories, pipes and devices are turned away before their size is asked for or anything is
  // read from them.
  if (!fs::is_regular_file(status)) throw CaseError(oneLine("case " + path + ": not a regular file"));
  // The limit is 67108864 bytes, and a file of exactly that size passes. A failed size query sets
  // ec and is refused as well.
  if (fs::file_size(path, ec) > kLargestFile || ec)
    throw CaseError(oneLine("case " + path + ": larger than 64 MiB, or of unknown size"));
  std::ifstream file(path);
  if (!file) throw CaseError(oneLine("case " + path + ": cannot open the file"));
  std::ostringstream text;
  // Reads the whole file into memory, which the size limit keeps bounded. An empty file gives an
  // empty text, which the JSON parser rejects.
  text << file.rdbuf();
  return parseCase(text.str(), path);
}

}  // namespace reformer::check
