// What a host loads: the library's dynamic symbol table and the libraries it
// needs.
#include "support/elf_exports.hpp"
#include "support/library.hpp"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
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

// A scratch folder of this test process's own.
std::filesystem::path scratchFolder() {
  const auto folder = std::filesystem::temp_directory_path() / ("reformer-loader-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  return folder;
}

// Every host loads through one loader, which reads and checks the file
// before the system's loader maps it: a cut or corrupt library is refused
// with one line naming the file, never a signal, and never "loads" half.
TEST(LibraryLoader, RefusesACutOrCorruptFileInOneLineNamingIt) {
  std::ifstream in(support::builtLibraryPath(), std::ios::binary);
  const std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(whole.size(), 4096u);
  struct Cut {
    const char* name;
    std::string bytes;
  };
  std::string garbage = whole;
  for (std::size_t i = 64; i < 64 + 7 * 56; ++i) garbage[i] = static_cast<char>(0xa5 ^ (i * 37));
  for (const Cut& cut : {Cut{"empty", ""}, Cut{"cut_to_1000_bytes", whole.substr(0, 1000)},
                         Cut{"cut_in_half", whole.substr(0, whole.size() / 2)},
                         Cut{"garbage_program_headers", garbage}}) {
    const std::filesystem::path file = scratchFolder() / (std::string(cut.name) + ".so");
    std::ofstream(file, std::ios::binary) << cut.bytes;
    try {
      support::Library library(file.string());
      ADD_FAILURE() << cut.name << " loaded";
    } catch (const std::runtime_error& e) {
      const std::string message = e.what();
      EXPECT_EQ(message.rfind("cannot load " + file.string() + ": ", 0), 0u) << message;
      EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    }
  }
}

// A bare name is the file of that name in the working directory: never a
// library found on the library path.
TEST(LibraryLoader, TakesABareNameFromTheWorkingDirectory) {
  const std::filesystem::path folder = scratchFolder() / "bare";
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(support::builtLibraryPath(), folder / "libreformer-bare.so",
                             std::filesystem::copy_options::overwrite_existing);
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(folder);
  EXPECT_NO_THROW(support::Library library("libreformer-bare.so"));
  // libm is on every library path, but not in this folder.
  EXPECT_THROW(support::Library library("libm.so.6"), std::runtime_error);
  std::filesystem::current_path(before);
}

}  // namespace
}  // namespace reformer::testing
