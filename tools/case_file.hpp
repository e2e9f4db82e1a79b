// The case a check runs on: a kinetics descriptor and variable vector, the
// sample reactions for the rate routine, and one variable vector per
// calculator. Read from a JSON case file, or the built-in sample case.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace reformer::check {

// A case file that cannot be used; the message is one line.
struct CaseError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// One reaction of the rate routine, as the host passes it.
struct Reaction {
  std::string name;
  int64_t type = 0;
  bool reversible = false;  // the checks pass the reverse-rate flag equal to it
  std::vector<int64_t> reactants;
  std::vector<int64_t> products;
  std::vector<double> exponents;
  int64_t kPosition = 0;  // descriptor word 5 for this reaction
  int64_t KPosition = 0;  // descriptor word 6 for this reaction
};

struct CalculatorInput {
  std::vector<double> x;  // x(1) .. x(n) of the calculator's own block
};

struct Case {
  std::string name;
  std::string source;  // file name, or "built-in sample"
  double z = 1.0;              // what the stand-in host returns for Z
  double perturbation = 0.1;   // relative perturbation of the unknowns before a solve
  std::array<int64_t, 12> descriptor{};  // words 1 .. 12
  std::vector<double> x;                 // x(1) .. x(size)
  int64_t speciesCount = 49;             // length of the species block
  std::vector<Reaction> reactions;
  std::map<std::string, CalculatorInput> calculators;

  int64_t word(int n) const { return descriptor[static_cast<std::size_t>(n - 1)]; }
  int64_t size() const { return static_cast<int64_t>(x.size()); }
  // The descriptor of one reaction: words 5 and 6 replaced by its own k and K.
  std::array<int64_t, 12> descriptorOf(const Reaction& r) const;
  // What a position stands for, e.g. "x(45) c(35)" or "x(1) P".
  std::string describe(int64_t position) const;
};

// The text of the built-in sample case (tools/cases/sample.json).
const char* sampleCaseText();

// Parses and validates a case; `source` names it in error messages.
Case parseCase(const std::string& text, const std::string& source);
// Reads a case file; "" (or "sample") gives the built-in sample case.
Case loadCase(const std::string& path);

}  // namespace reformer::check
