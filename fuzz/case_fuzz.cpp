// Fuzzes the case-file reader with any text: it must give a case or refuse it
// with one line (a CaseError), and every position of the case it gives must
// lie within the vectors it reads.
#include "tools/case_file.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

using reformer::check::Case;

// The promise of a parsed case to the checks: what they index lies in x.
bool positionsLieInX(const Case& c) {
  const auto in = [&](int64_t k) { return k >= 1 && k <= c.size(); };
  for (int word : {2, 3, 5, 6, 7, 8, 9, 11, 12})
    if (!in(c.word(word))) return false;
  for (const auto& r : c.reactions) {
    if (!in(r.kPosition) || !in(r.KPosition) || r.exponents.size() != r.products.size()) return false;
    for (const auto* list : {&r.reactants, &r.products})
      for (int64_t species : *list)
        if (species < 1 || !in(c.word(3) + species - 1)) return false;
  }
  return !c.reactions.empty();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    if (!positionsLieInX(reformer::check::parseCase(text, "fuzz"))) std::abort();
  } catch (const reformer::check::CaseError& e) {
    if (std::string(e.what()).find('\n') != std::string::npos) std::abort();
  }
  return 0;
}
