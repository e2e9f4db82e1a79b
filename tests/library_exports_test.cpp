// What a host loads: the library's dynamic symbol table and the libraries it
// needs.
#include "support/elf_exports.hpp"
#include "support/library.hpp"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <array>
#include <cstdio>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace reformer::testing {
namespace {

std::string run(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  if (!pipe) return {};
  std::string output;
  std::array<char, 4096> buffer;
  while (std::fgets(buffer.data(), buffer.size(), pipe.get())) output += buffer.data();
  return output;
}

// The dynamic symbols of the built library, read from its file.
std::vector<support::DynamicSymbol> dynamicSymbols() {
  return support::dynamicSymbolsOfFile(support::builtLibraryPath());
}

// Names of the symbols the library needs from elsewhere, weak or strong.
std::set<std::string> undefinedNames(bool weak) {
  std::set<std::string> names;
  for (const support::DynamicSymbol& s : dynamicSymbols())
    if (!s.defined && s.weak == weak) names.insert(s.name);
  return names;
}

TEST(LibraryExports, ExactlyTheTwelveEntryPoints) {
  const std::set<std::string> expected(support::kEntryPoints.begin(), support::kEntryPoints.end());
  EXPECT_EQ(support::definedNames(dynamicSymbols()), expected);
}

// A sanitized build links its sanitizer's runtime: what a plain build needs
// is checked in plain builds only.
#ifdef REFORMER_SANITIZED
#define SKIP_IF_SANITIZED() GTEST_SKIP() << "sanitized build"
#else
#define SKIP_IF_SANITIZED() (void)0
#endif

TEST(LibraryExports, OnlyHostServicesAndTheCLibraryAreUndefined) {
  SKIP_IF_SANITIZED();
  const std::set<std::string> hostServices{"HOST_CHAR",  "HOST_MODLINIT", "HOST_DSQRT",
                                           "HOST_DEXP",  "HOST_GET_Z",    "HOST_EXTPOW"};
  void* libc = ::dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
  void* libm = ::dlopen("libm.so.6", RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(libc, nullptr);
  ASSERT_NE(libm, nullptr);
  // Strong undefined symbols: each must be a host service or come from libc or libm
  // (weak references such as __gmon_start__ may stay unresolved).
  const std::set<std::string> strong = undefinedNames(false);
  for (const std::string& service : hostServices) EXPECT_TRUE(strong.count(service)) << service << " is not needed";
  for (const std::string& name : strong) {
    if (hostServices.count(name)) continue;
    EXPECT_TRUE(::dlsym(libc, name.c_str()) != nullptr || ::dlsym(libm, name.c_str()) != nullptr)
        << name << " is neither a host service nor in the C library";
  }
  for (const std::string& name : undefinedNames(true))
    EXPECT_TRUE(name.rfind("_Z", 0) != 0 && name.rfind("__gxx", 0) != 0) << name;
}

TEST(LibraryExports, NeedsOnlyTheCLibraryAndItsMathematics) {
  SKIP_IF_SANITIZED();
  std::set<std::string> needed;
  std::istringstream lines(run("objdump -p '" + support::builtLibraryPath() + "'"));
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string tag, value;
    if (fields >> tag >> value && tag == "NEEDED") needed.insert(value);
  }
  for (const std::string& library : needed)
    EXPECT_TRUE(library.rfind("libc.so", 0) == 0 || library.rfind("libm.so", 0) == 0)
        << "unexpected needed library " << library;
}

TEST(LibraryExports, LoadsWithImmediateBindingIntoAHostProcess) {
  EXPECT_NO_THROW(support::Library library(support::builtLibraryPath(), true));
}

}  // namespace
}  // namespace reformer::testing
