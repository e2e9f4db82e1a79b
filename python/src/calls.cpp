/*
 * Wraps the model library's raw-pointer routines in calls that take spans and return vectors. An
 * equation or rate call first checks the descriptor's length, then works out from its words which
 * positions of x will be touched and tests them against x, so bad input ends in an exception
 * before the library runs. It then allocates buffers at their largest size, makes the call, and
 * cuts the buffers to the count the library reported. The mode's first letter decides both which
 * checks run and which arrays are kept. Calculators follow a simpler path, with sizes taken from a
 * table of shapes.
 */
#include "calls.hpp"

#include <algorithm>
#include <initializer_list>
#include <stdexcept>
#include <utility>

namespace reformer::python {

namespace {

// Flags reach the library as 64-bit integers, with true as -1 rather than the 1 a cast from bool
// would give.
constexpr int64_t kTrue = -1, kFalse = 0;

// Positions as word N plus an offset, kept with what they stand for; the
// words of a message are made only when a position is outside x. An offset
// that overflows gives a position no vector has.
class Positions {
 public:
  // Keeps a view, not a copy, so the descriptor's storage must outlive this object. Words are read
  // without a bounds check, so requireWords has to run first.
  explicit Positions(std::span<const int64_t> descriptor) : descriptor_(descriptor) {}

  // A variable at word N itself: "P", "the copy".
  void add(int word, const char* what) { push({0, word, 0, what, 0, nullptr, 0}); }
  // Member `index` (from 1) of the block that starts at word N: c(7), p(40);
  // `role` and its number name the list entry it came from (reactant 1).
  void member(int word, char block, int64_t index, const char* role = nullptr,
              std::size_t roleNumber = 0) {
    // Members count from 1, so c(7) lies 6 past the block's start: with 10 in word 3 it is
    // position 16. The subtraction can overflow only for the lowest int64_t, whose offset then
    // still leads to a negative position.
    int64_t offset = 0;
    if (__builtin_sub_overflow(index, int64_t{1}, &offset)) offset = INT64_MIN;
    push({0, word, offset, nullptr, block, role, roleNumber, index});
  }

  // Spots are tested in the order they were added, and the first one outside is the one reported.
  // The test for less than 1 comes before the cast, which would turn a negative position into a
  // huge unsigned number.
  void requireWithin(std::size_t size) const {
    for (const Spot& s : spots_)
      if (s.position < 1 || static_cast<uint64_t>(s.position) > size)
        throw std::invalid_argument(s.describe() + " is position " + std::to_string(s.position) +
                                    ", outside x(1) to x(" + std::to_string(size) + ")");
  }
  // Gives the positions in the order added, with duplicates kept and no test against the size of
  // x.
  std::vector<int64_t> positions() const {
    std::vector<int64_t> out;
    for (const Spot& s : spots_) out.push_back(s.position);
    return out;
  }

 private:
  // A spot is named either by `what` or, when that is null, by `block` and `index`. The text
  // pointers are not copied, so they must point to strings that outlive the spot, as literals do.
  struct Spot {
    int64_t position;
    int word;
    int64_t offset;
    const char* what;
    char block;
    const char* role;
    std::size_t roleNumber;
    int64_t index = 0;
    std::string describe() const {
      // For reactant 1 with index 7 in the block at word 3 the text is "reactant 1, c(7)
      // (descriptor word 3 + 6)"; an offset of 0 is left out.
      std::string name = what ? std::string(what) : std::string(1, block) + "(" + std::to_string(index) + ")";
      if (role) name = std::string(role) + " " + std::to_string(roleNumber) + ", " + name;
      name += " (descriptor word " + std::to_string(word);
      if (offset != 0) name += " + " + std::to_string(offset);
      return name + ")";
    }
  };
  void push(Spot s) {
    // Words are numbered from 1 and the span from 0, hence the - 1. On overflow the position
    // becomes the lowest int64_t, which requireWithin rejects for any size.
    if (__builtin_add_overflow(descriptor_[static_cast<std::size_t>(s.word - 1)], s.offset,
                               &s.position))
      s.position = INT64_MIN;
    spots_.push_back(s);
  }
  std::span<const int64_t> descriptor_;
  std::vector<Spot> spots_;
};

void requireWords(std::span<const int64_t> descriptor, std::size_t words, const char* entry) {
  if (descriptor.size() < words)
    throw std::invalid_argument(std::string(entry) + " reads descriptor words 1 to " +
                                std::to_string(words) + ": the descriptor has " +
                                std::to_string(descriptor.size()));
}

bool touches(char letter, bool initialToo) {
  return letter == 'R' || letter == 'J' || letter == 'S' || (initialToo && letter == 'I');
}

// Cuts the buffers to the reported count and empties those the mode does not fill. The negative
// test must precede the cast to an unsigned size. A count beyond the room is a logic_error because
// the fault lies with the library, not with the caller's arguments.
KineticsOutput trim(KineticsOutput out, char letter, std::size_t capacity) {
  if (out.count < 0 || static_cast<std::size_t>(out.count) > capacity)
    throw std::logic_error("the library reported " + std::to_string(out.count) +
                           " entries for room of " + std::to_string(capacity));
  const auto n = static_cast<std::size_t>(out.count);
  // Mode R is left out on purpose: the ratio equation reports a count of 0 there, so resizing by
  // it would throw the residual away.
  if (letter == 'J') {
    out.values.resize(n);
  } else if (letter == 'S') {
    out.equations.resize(n);
    out.positions.resize(n);
  }
  // In a mode other than R, J or S all three arrays come back empty and only the count remains.
  if (letter != 'J' && letter != 'R') out.values.clear();
  if (letter != 'S') {
    out.equations.clear();
    out.positions.clear();
  }
  return out;
}

// The equation entry points share one shape of call.
template <class Call>
KineticsOutput equationCall(const std::string& mode, std::size_t residuals, std::size_t entries,
                            Call&& call) {
  const char letter = modeLetter(mode);
  KineticsOutput out;
  // This buffer receives the Jacobian, while residuals go to a vector of their own and replace it
  // afterwards in mode R. The library is handed valid storage for every output whatever the mode.
  out.values.assign(std::max(residuals, entries), 0.0);
  std::vector<double> residual(residuals, 0.0);
  out.equations.assign(entries, 0);
  out.positions.assign(entries, 0);
  call(residual.data(), out.values.data(), &out.count, out.equations.data(), out.positions.data());
  if (letter == 'R') out.values = residual;
  return trim(std::move(out), letter, entries);
}

// Lists the variables the rate routine uses for this reaction's type. A type outside 1 to 10
// yields an empty list, which passes any size check and also keeps the row lookup below inside its
// table. Call checkReaction first, since the first reactant is read here without a test.
Positions rateSpots(const Reaction& r, std::span<const int64_t> descriptor) {
  Positions at(descriptor);
  if (r.type < 1 || r.type > 10) return at;
  const bool reverseLayout = r.reversible && r.type <= 4;
  at.add(2, "P");
  at.add(5, "k");
  if (reverseLayout) at.add(6, "K");
  if (r.type <= 7) {
    // Type 5 takes the whole reactant list, possibly empty; the other types up to 7 take just the
    // first entry.
    const std::size_t reactants = r.type == 5 ? r.reactants.size() : 1;
    for (std::size_t i = 0; i < reactants; ++i)
      at.member(3, 'c', r.reactants[i], "reactant", i + 1);
    if (reverseLayout)
      for (std::size_t j = 0; j < r.products.size(); ++j)
        at.member(3, 'c', r.products[j], "product", j + 1);
  }
  // g and p of each type: the exponents of Q and of P, the divisor p(14).
  struct Row {
    int g[2];
    int p[5];
  };
  // Row r.type - 1 belongs to the type, and zeros in `p` are padding. Type 1 thus adds g(1), g(2),
  // p(9), p(14) and p(15).
  static constexpr Row kRows[10] = {
      {{1, 2}, {9, 14, 15, 0, 0}},   {{1, 2}, {10, 14, 16, 17, 0}}, {{1, 2}, {10, 14, 18, 0, 0}},
      {{1, 3}, {13, 14, 19, 20, 0}}, {{1, 3}, {12, 14, 21, 0, 0}},  {{1, 2}, {11, 14, 22, 0, 0}},
      {{1, 2}, {10, 14, 23, 0, 0}},  {{4, 8}, {24, 37, 38, 39, 40}}, {{5, 8}, {24, 37, 38, 39, 40}},
      {{6, 8}, {24, 37, 38, 39, 40}}};
  const Row& row = kRows[r.type - 1];
  for (int g : row.g) at.member(7, 'g', g);
  for (int p : row.p)
    if (p != 0) at.member(8, 'p', p);
  return at;
}

}  // namespace

// Only the first character counts, so "Jacobian" acts as "J". An empty mode gives a null
// character, which matches no mode letter.
char modeLetter(const std::string& mode) { return mode.empty() ? '\0' : mode[0]; }

namespace {

// The rate routine's arguments: its descriptor words, one exponent per
// product (unless `exponents` is false: the positions read none) and, for
// the types that read one, a first reactant.
void checkReaction(const Reaction& r, std::span<const int64_t> descriptor, bool exponents = true) {
  requireWords(descriptor, kRateWords, "the rate routine");
  // The library is told the number of products but not of exponents, so a shorter exponent list
  // would be read past its end.
  if (exponents && r.exponents.size() != r.products.size())
    throw std::invalid_argument("one exponent per product: " + std::to_string(r.products.size()) +
                                " products, " + std::to_string(r.exponents.size()) + " exponents");
  // Type 5 loops over its list and types 8 to 10 use no reactant positions, so an empty list is
  // accepted for them.
  const bool readsFirstReactant = r.type >= 1 && r.type <= 7 && r.type != 5;
  if (readsFirstReactant && r.reactants.empty())
    throw std::invalid_argument("type " + std::to_string(r.type) +
                                " reads the first reactant: the reactant list is empty");
}

// The rate routine's arguments for one reaction, as the library takes them.
struct RateCall {
  // The call object holds references and a view, so the library, reaction and descriptor must
  // outlive it.
  const support::Library& lib;
  const Reaction& r;
  std::span<const int64_t> descriptor;
  // The routine takes its scalars by address, so they are stored here as 64-bit members. They are
  // initialised from `r` and must stay declared after it.
  int64_t type = r.type, reversible = r.reversible ? kTrue : kFalse,
          reverseRate = r.reverseRate ? kTrue : kFalse;
  int64_t reactantCount = static_cast<int64_t>(r.reactants.size());
  int64_t productCount = static_cast<int64_t>(r.products.size());
  // These two stand in for the data pointer of an empty list, which may be null.
  int64_t noInteger = 0;
  double noReal = 0.0;

  void operator()(const std::string& mode, const double* x, double* rate, double* jacobian,
                  int64_t* count, int64_t* structure) const {
    lib.ukinrate(mode.c_str(), nullptr, nullptr, nullptr, &type, &reversible, &reverseRate,
                 &reactantCount, r.reactants.empty() ? &noInteger : r.reactants.data(), nullptr,
                 &productCount, r.products.empty() ? &noInteger : r.products.data(),
                 r.exponents.empty() ? &noReal : r.exponents.data(), descriptor.data(),
                 x ? x : &noReal, rate, jacobian, count, structure,
                 static_cast<int64_t>(mode.size()));
  }
};

}  // namespace

std::vector<int64_t> ratePositions(const Reaction& r, std::span<const int64_t> descriptor) {
  // Exponents have no effect on positions, so their number is not checked here.
  checkReaction(r, descriptor, false);
  return rateSpots(r, descriptor).positions();
}

KineticsOutput rate(const support::Library& lib, const std::string& mode, const Reaction& r,
                    std::span<const int64_t> descriptor, std::span<const double> x,
                    double rate) {
  checkReaction(r, descriptor);
  const char letter = modeLetter(mode);
  // Unlike the equations below, the rate has no position check in mode I.
  if (touches(letter, false)) rateSpots(r, descriptor).requireWithin(x.size());
  // Largest count: 10 + products (types 2 and 4), 7 + reactants (type 5).
  const std::size_t capacity = 10 + r.products.size() + r.reactants.size();
  KineticsOutput out;
  out.values.assign(capacity, 0.0);
  out.positions.assign(capacity, 0);
  // The routine gets the caller's rate on entry through the same variable it returns its result
  // in; the result is handed back only in mode R.
  double value = rate;
  RateCall{lib, r, descriptor}(mode, x.data(), &value, out.values.data(), &out.count,
                               out.positions.data());
  if (letter == 'R') out.values.assign(1, value);
  out.equations.assign(capacity, 1);  // the rate routine's one equation
  return trim(std::move(out), letter, capacity);
}

// Evaluates one reaction at many points stored one after another, `size` values each: with a size
// of 60, point 2 (from 0) starts at points[120]. Positions depend on the descriptor and not on the
// point, so one check before the loop covers them all, and nothing is written to `rates` if it
// fails.
void rateAtPoints(const support::Library& lib, const Reaction& r,
                  std::span<const int64_t> descriptor, std::span<const double> points,
                  std::size_t size, std::span<double> rates) {
  checkReaction(r, descriptor);
  rateSpots(r, descriptor).requireWithin(size);
  if (points.size() != size * rates.size())
    throw std::invalid_argument("points and rates disagree in number");
  // One call object serves the whole loop. Only mode R is requested, hence the null Jacobian and
  // structure.
  const RateCall call{lib, r, descriptor};
  const std::string mode = "R";
  int64_t count = 0;
  for (std::size_t i = 0; i < rates.size(); ++i)
    call(mode, points.data() + i * size, &rates[i], nullptr, &count, nullptr);
}

KineticsOutput reactorWide(const support::Library& lib, const std::string& mode,
                           std::span<const int64_t> descriptor, std::span<double> x) {
  requireWords(descriptor, kReactorWideWords, "the reactor-wide equations");
  if (touches(modeLetter(mode), true)) {
    Positions at(descriptor);
    // Registers 77 variables: 49 of c, 8 of g and 20 of p, with p(9) to p(24) skipped so that they
    // are not required to lie within x.
    for (int i = 1; i <= 49; ++i) at.member(REFORMER_WORD_SPECIES, 'c', i);
    for (int j = 1; j <= 8; ++j) at.member(REFORMER_WORD_REACTOR_WIDE, 'g', j);
    for (int k = 1; k <= 36; ++k)
      if (k <= 8 || k >= 25) at.member(REFORMER_WORD_PARAMETERS, 'p', k);
    at.requireWithin(x.size());
  }
  return equationCall(mode, kReactorWideEquations, kReactorWideEntries,
                      [&](double* f, double* jac, int64_t* count, int64_t* eq, int64_t* pos) {
                        lib.ukingeqn(mode.c_str(), nullptr, nullptr, descriptor.data(), x.data(),
                                     nullptr, f, jac, count, eq, pos,
                                     static_cast<int64_t>(mode.size()));
                      });
}

namespace {

struct WordRole {
  int word;
  const char* what;
};

// A one-line equation (the copy, the ratio): its descriptor's words and the
// positions it touches checked, then the call.
template <class Call>
KineticsOutput oneLineEquation(const std::string& mode, std::span<const int64_t> descriptor, std::span<double> x,
                               std::size_t words, const char* name, std::initializer_list<WordRole> roles,
                               std::size_t entries, Call&& call) {
  // The descriptor's length is checked in every mode, the positions only in modes that touch x.
  requireWords(descriptor, words, name);
  if (touches(modeLetter(mode), true)) {
    Positions at(descriptor);
    for (const WordRole& role : roles) at.add(role.word, role.what);
    at.requireWithin(x.size());
  }
  return equationCall(mode, 1, entries, std::forward<Call>(call));
}

}  // namespace

KineticsOutput copyEquation(const support::Library& lib, const std::string& mode,
                            std::span<const int64_t> descriptor, std::span<double> x) {
  // The final 2 is the room for entries; trim rejects a larger count, but only after the library
  // has written.
  return oneLineEquation(mode, descriptor, x, kCopyWords, "the copy equation",
                         {{REFORMER_WORD_SOURCE, "the source"}, {REFORMER_WORD_COPY, "the copy"}}, 2,
                         [&](double* f, double* jac, int64_t* count, int64_t* eq, int64_t* pos) {
                           lib.ukinceqn(mode.c_str(), nullptr, nullptr, nullptr, descriptor.data(), x.data(), nullptr,
                                        f, jac, count, eq, pos, static_cast<int64_t>(mode.size()));
                         });
}

KineticsOutput ratioEquation(const support::Library& lib, const std::string& mode,
                             std::span<const int64_t> descriptor, std::span<double> x) {
  // The 3 must match the entry table in ukinreqn.cpp, because that routine writes its entries
  // without being told the room. In mode J the values come as x(w12), x(w11), -1; their positions
  // need a separate call in mode S.
  return oneLineEquation(mode, descriptor, x, kRatioWords, "the ratio equation",
                         {{REFORMER_WORD_NUMERATOR, "the numerator"},
                          {REFORMER_WORD_RATIO, "the ratio"},
                          {REFORMER_WORD_DIVISOR, "the divisor"}},
                         3, [&](double* f, double* jac, int64_t* count, int64_t* eq, int64_t* pos) {
                           // Four unused pointers precede the descriptor here, against three for
                           // the copy equation, and the order has to match the exported signature
                           // exactly.
                           lib.ukinreqn(mode.c_str(), nullptr, nullptr, nullptr, nullptr, descriptor.data(), x.data(),
                                        nullptr, f, jac, count, eq, pos, static_cast<int64_t>(mode.size()));
                         });
}

const check::CalculatorModel& calculatorShape(const std::string& name) {
  // Looping by reference matters: the function returns a reference to the table's own element,
  // which a loop copy would leave dangling.
  for (const check::CalculatorModel& shape : check::kCalculatorModels)
    if (name == shape.name) return shape;
  throw std::invalid_argument("no calculator named " + name);
}

// Takes no lock itself, so callers must hold calculatorLock, for instance through Exclusive.
// Arrays longer than the shape are accepted, shorter ones rejected before the call.
int64_t calculator(const support::Library& lib, const std::string& name,
                   std::span<const double> x, std::span<double> f, int64_t mode) {
  const check::CalculatorModel& shape = calculatorShape(name);
  if (x.size() < static_cast<std::size_t>(shape.variables))
    throw std::invalid_argument(name + " reads x(1) to x(" + std::to_string(shape.variables) +
                                "): x has " + std::to_string(x.size()) + " entries");
  if (f.size() < static_cast<std::size_t>(shape.residuals))
    throw std::invalid_argument(name + " writes f(1) to f(" + std::to_string(shape.residuals) +
                                "): f has " + std::to_string(f.size()) + " entries");
  // The mode goes in by address, so the value returned is whatever the calculator leaves there,
  // not necessarily the one passed.
  lib.calculator(name)(nullptr, nullptr, x.data(), f.data(), &mode);
  return mode;
}

}  // namespace reformer::python
