// Fuzzes the reader of a library file's export table with any bytes: it must
// give the symbols or a one-line reason, and read nothing outside the input.
// Seeds (fuzz/corpus/exports): a small shared object with three exported
// routines, built with
//   printf 'int A(void){return 1;}\nint B(void){return 2;}\nint C(void){return A()+B();}\n' > seed.c
//   gcc -O2 -shared -fPIC -nostdlib -s -Wl,-z,max-page-size=16 -Wl,-z,noseparate-code -o tiny.so seed.c
// and that file cut short.
#include "support/elf_exports.hpp"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string why;
  const auto symbols = reformer::support::dynamicSymbols({data, size}, why);
  if (symbols) {
    for (const reformer::support::DynamicSymbol& s : *symbols)
      if (s.name.size() > size) std::abort();  // a name longer than the file was read from elsewhere
  } else if (why.empty() || why.find('\n') != std::string::npos) {
    std::abort();  // a refusal is one line
  }
  return 0;
}
