// Loads the model library as a host does and prints the rate of a sample
// reaction of every type.
#include "standin/standin.hpp"
#include "support/library.hpp"

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  try {
    const std::string path = argc > 1 ? argv[1] : reformer::support::builtLibraryPath();
    // Built inside the try block, so a library that cannot be loaded ends in the one-line message
    // and exit code 1.
    reformer::support::Library library(path);
    std::vector<double> x(130, 0.5);
    x[0] = 10.0;  // P
    const int64_t descriptor[12] = {0, 1, 11, 0, 2, 3, 71, 81, 0, 0, 0, 0};
    // One reactant and two products, matching the counts `one` and `two` passed with them below.
    const int64_t reactants[1] = {1}, products[2] = {2, 3};
    const double exponents[2] = {1.0, 1.0};
    std::printf("%-6s %-24s\n", "type", "rate");
    for (int64_t type = 1; type <= 10; ++type) {
      const int64_t yes = -1, one = 1, two = 2;
      // Set afresh for each type, so a type that writes no rate prints 0 and not the rate of the
      // type before it.
      double rate = 0, jacobian[64];
      int64_t count = 0, structure[64];
      library.ukinrate("R", nullptr, nullptr, nullptr, &type, &yes, &yes, &one, reactants, nullptr,
                       &two, products, exponents, descriptor, x.data(), &rate, jacobian, &count,
                       structure, 1);
      // Seventeen significant digits are enough to recover the exact double from the text.
      std::printf("%-6lld %-24.17g\n", static_cast<long long>(type), rate);
    }
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "reformer-check: %s\n", e.what());
    return 1;
  }
}
