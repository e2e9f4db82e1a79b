// reformer-check, run as a user runs it: on the built library, on libraries
// broken on purpose, and on case files that cannot be used.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <cstdint>
#include <iterator>
#include <cstdio>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// status is the exit code, or −1 when the tool could not be started or did not exit normally.
struct ToolRun {
  int status;
  std::string output;  // standard output and standard error
};

// Runs the tool with `arguments`, in the directory `in` when one is given.
ToolRun run(const std::string& arguments, const std::string& in = {}) {
  // The tool's path and the directory are quoted here; arguments go to the shell as they stand, so
  // callers quote the paths in them. When cd fails, && keeps the tool from running in the wrong
  // directory.
  const std::string command = (in.empty() ? std::string() : "cd '" + in + "' && ") + "'" + REFORMER_CHECK_TOOL +
                              "' " + arguments + " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return {-1, "cannot run " + command};
  std::string output;
  std::array<char, 4096> buffer;
  while (std::fgets(buffer.data(), buffer.size(), pipe)) output += buffer.data();
  const int status = ::pclose(pipe);
  // A tool killed by a signal gives −1, or a code above 128 where the shell reports it, so it
  // matches none of the codes 0 to 3 that the tests expect.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

// Files of one test process, removed when it ends.
struct ScratchDirectory {
  // The process number keeps test processes that run side by side out of each other's files.
  fs::path path = fs::temp_directory_path() / ("reformer-check-test-" + std::to_string(::getpid()));
  ~ScratchDirectory() {
    // A failed removal is dropped: an exception leaving a destructor would end the process.
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

// Path for name in the scratch directory, which is created when missing; the file itself is not.
// The tests of a process share the directory, so two tests using one name would overwrite each
// other's file.
fs::path scratch(const std::string& name) {
  static ScratchDirectory dir;
  fs::create_directories(dir.path);
  return dir.path / name;
}

// A file that cannot be read gives an empty text; parsed as JSON, that throws and so fails the
// test.
std::string readFile(const fs::path& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

json sampleCase() { return json::parse(readFile(REFORMER_SAMPLE_CASE_FILE)); }

// Counts newline characters: a last line without one is not counted.
std::size_t lines(const std::string& text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')); }

TEST(CheckTool, PassesOnTheBuiltLibrary) {
  const fs::path report = scratch("pass.json");
  const ToolRun r = run("check --json '" + report.string() + "'");
  EXPECT_EQ(r.status, 0) << r.output;
  const json j = json::parse(readFile(report));
  EXPECT_TRUE(j["passed"].get<bool>());
  for (const json& row : j["rows"]) EXPECT_NE(row["status"], "FAIL") << row.dump();
}

TEST(CheckTool, NamesTheEntryPointAndTheEntryOfAWrongJacobianValue) {
  const fs::path report = scratch("broken.json");
  const ToolRun r = run(std::string("check --lib '") + REFORMER_BROKEN_JACOBIAN_LIBRARY + "' --json '" +
                    report.string() + "'");
  // 1 means that the run was completed and found errors, in contrast to 2 for input it cannot use
  // and 3 for a crash of the library.
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("QX_KIRNOX_UKINCEQN J: entry 1 (equation 1, x(121) copy): J gives 1.75"),
            std::string::npos)
      << r.output;
  const json j = json::parse(readFile(report));
  for (const json& row : j["rows"])
    if (row["entry"] == "QX_KIRNOX_UKINCEQN" && row["mode"] == "J") {
      EXPECT_EQ(row["status"], "FAIL");
    }
  // The finding carries what its message says, as fields.
  const json& f = j["findings"][0];
  EXPECT_EQ(f["entry"], "QX_KIRNOX_UKINCEQN");
  EXPECT_EQ(f["equation"], 1);
  EXPECT_EQ(f["position"], 121);
  // 1.75 has an exact binary form, so comparing for equality holds. The numeric value and the
  // error come out of finite differences, and just their being numbers is asked for.
  EXPECT_EQ(f["analytic"], 1.75);
  EXPECT_TRUE(f["numeric"].is_number() && f["error"].is_number()) << f.dump();
}

// A bare file name is a file in the working directory, never the build's own
// library found through the tool's search path.
TEST(CheckTool, ChecksTheLibraryOfThatNameInTheWorkingDirectory) {
  const fs::path dir = scratch("same-name");
  fs::create_directories(dir);
  // The broken library takes the name of the built one. Exit code 1 then shows which was loaded:
  // the built library would give 0.
  fs::copy_file(REFORMER_BROKEN_JACOBIAN_LIBRARY, dir / "libreformer.so", fs::copy_options::overwrite_existing);
  const ToolRun r = run("check --timing 0.001 --lib libreformer.so", dir.string());
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find(": " + (dir / "libreformer.so").string() + ", case"), std::string::npos) << r.output;
}

// The signal is raised inside the library, hence 3 and not the 4 that reportCrashes keeps for the
// tool's own crashes. The single line also means that no table or findings were printed before it.
TEST(CheckTool, ACrashOfTheLibraryExitsWith3NamingTheCheck) {
  const ToolRun r = run(std::string("check --timing 0.001 --lib '") + REFORMER_CRASHING_LIBRARY + "'");
  EXPECT_EQ(r.status, 3) << r.output;
  EXPECT_EQ(lines(r.output), 1u) << r.output;
  // The first "R" comes in the differences of the Jacobian check.
  EXPECT_NE(r.output.find("the library crashed the process (SIGSEGV) during the check: QX_KIRNOX_UKINGEQN J"),
            std::string::npos)
      << r.output;
}

// name becomes part of the test's name, where GoogleTest takes letters, digits and underscores;
// message is searched for anywhere in the output.
struct Unloadable {
  const char* name;
  std::string library;
  std::string message;
};
// Found by GoogleTest through the parameter's type; without it a failing test would show the
// parameter as raw bytes.
void PrintTo(const Unloadable& u, std::ostream* os) { *os << u.name; }

class LibraryThatCannotBeChecked : public ::testing::TestWithParam<Unloadable> {};

TEST_P(LibraryThatCannotBeChecked, GivesOneLineNamingWhatIsWrong) {
  const ToolRun r = run("check --lib '" + GetParam().library + "'");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
  EXPECT_NE(r.output.find(GetParam().message), std::string::npos) << r.output;
}

// The set of exports is held to in both directions: one routine too few and one too many are both
// refused.
INSTANTIATE_TEST_SUITE_P(
    Libraries, LibraryThatCannotBeChecked,
    ::testing::Values(Unloadable{"missing_export", REFORMER_MISSING_EXPORT_LIBRARY, "missing entry point TST"},
                      Unloadable{"extra_export", REFORMER_EXTRA_EXPORT_LIBRARY,
                                 "unexpected export REFORMER_DEBUG_HOOK"},
                      Unloadable{"no_file", "/nonexistent/libreformer.so", "cannot load /nonexistent/libreformer.so"},
                      Unloadable{"not_a_library", REFORMER_SAMPLE_CASE_FILE, "invalid ELF header"}),
    [](const ::testing::TestParamInfo<Unloadable>& info) { return std::string(info.param.name); });

// The built library's bytes, edited: little-endian fields at byte offsets.
using Bytes = std::vector<char>;
Bytes libraryBytes() {
  std::ifstream in(REFORMER_LIBRARY_FILE, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
// Puts the value together from its highest byte down: the bytes 34 12 give 0x1234. The cast to
// unsigned char stops bytes from 0x80 up from being sign-extended over the others. at() throws
// beyond the end, which fails the test.
uint64_t field(const Bytes& b, std::size_t at, int width) {
  uint64_t v = 0;
  for (int i = width; i-- > 0;) v = (v << 8) | static_cast<unsigned char>(b.at(at + static_cast<std::size_t>(i)));
  return v;
}
void setField(Bytes& b, std::size_t at, int width, uint64_t v) {
  for (int i = 0; i < width; ++i) b.at(at + static_cast<std::size_t>(i)) = static_cast<char>(v >> (8 * i));
}
// Offset of the header of section `i`, and of the first section of `type`.
std::size_t sectionHeader(const Bytes& b, uint64_t i) { return field(b, 40, 8) + i * 64; }
// The 64-bit ELF header holds the section table's offset at 40 and the number of sections at 60; a
// section's type stands 4 bytes into its header. 0 means not found. As that is also the offset of
// the ELF header, callers rely on the section being there.
std::size_t sectionOfType(const Bytes& b, uint32_t type) {
  for (uint64_t i = 0; i < field(b, 60, 2); ++i)
    if (field(b, sectionHeader(b, i) + 4, 4) == type) return sectionHeader(b, i);
  return 0;
}
// The same walk over the program headers: table offset at 32, count at 56, 56 bytes a header, and
// type 1 for a loadable segment.
std::size_t firstLoadSegment(const Bytes& b) {
  for (uint64_t i = 0; i < field(b, 56, 2); ++i)
    if (field(b, field(b, 32, 8) + i * 56, 4) == 1) return field(b, 32, 8) + i * 56;
  return 0;
}

struct CorruptFile {
  const char* name;
  std::function<Bytes(Bytes)> edit;
  std::string message;
};
void PrintTo(const CorruptFile& c, std::ostream* os) { *os << c.name; }

class CorruptLibraryFile : public ::testing::TestWithParam<CorruptFile> {};

// Exit 2 and one line naming the file and what is wrong, never a signal.
TEST_P(CorruptLibraryFile, GivesOneLineNamingTheFile) {
  const fs::path file = scratch(std::string(GetParam().name) + ".so");
  const Bytes bytes = GetParam().edit(libraryBytes());
  // The temporary stream closes at the end of the statement, so the bytes are in the file before
  // the tool opens it.
  std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  const ToolRun r = run("check --lib '" + file.string() + "'");
  EXPECT_EQ(r.status, 2) << r.output;
  EXPECT_EQ(lines(r.output), 1u) << r.output;
  EXPECT_NE(r.output.find("cannot load " + file.string() + ": " + GetParam().message), std::string::npos) << r.output;
}

// The cases cut the file or overwrite header fields. The cut to 1000 bytes leaves the ELF header
// and the first program header whole, so the complaint is about the segment's extent and not the
// headers.
INSTANTIATE_TEST_SUITE_P(
    Files, CorruptLibraryFile,
    ::testing::Values(
        CorruptFile{"empty", [](Bytes) { return Bytes(); }, "too short for an ELF header (0 bytes)"},
        CorruptFile{"cut_to_1000_bytes", [](Bytes b) { return Bytes(b.begin(), b.begin() + 1000); },
                    "program header 1: segment lies outside the file"},
        // Which part a cut leaves depends on the build: any reason will do.
        CorruptFile{"cut_in_half", [](Bytes b) { return Bytes(b.begin(), b.begin() + static_cast<long>(b.size() / 2)); },
                    ""},
        CorruptFile{"cut_before_the_section_headers",
                    [](Bytes b) { return Bytes(b.begin(), b.begin() + static_cast<long>(field(b, 40, 8))); },
                    "the section headers cannot be read"},
        CorruptFile{"garbage_program_headers",
                    [](Bytes b) {
                      // A fixed pattern, so that every run tests the same file. The first four
                      // bytes become a5 80 ef ca, which read as type 0xcaef80a5 and not 1. The
                      // bounds are read from b in each round and stay right because the ELF header
                      // lies outside the table.
                      for (std::size_t i = 0; i < field(b, 56, 2) * 56; ++i)
                        b[field(b, 32, 8) + i] = static_cast<char>(0xa5 ^ (i * 37));
                      return b;
                    },
                    "no loadable segment"},
        CorruptFile{"program_headers_past_the_end",
                    [](Bytes b) {
                      // The table starts inside the file, but 8 bytes before the end leave no room
                      // for a 56-byte header.
                      setField(b, 32, 8, b.size() - 8);
                      return b;
                    },
                    "program headers at offset"},
        CorruptFile{"segment_past_the_end",
                    [](Bytes b) {
                      // Field 32 of a program header is the segment's size in the file; its offset
                      // stays as it was, so the size alone gives it away.
                      setField(b, firstLoadSegment(b) + 32, 8, uint64_t{1} << 40);
                      return b;
                    },
                    "program header 1: segment lies outside the file"},
        CorruptFile{"string_table_past_the_end",
                    [](Bytes b) {
                      // Section type 11 is the dynamic symbol table. Its link field, at 40, holds
                      // the number of the string table that belongs to it; a file may have several
                      // string tables, so searching by type could hit another.
                      const std::size_t dynsym = sectionOfType(b, 11);
                      setField(b, sectionHeader(b, field(b, dynsym + 40, 4)) + 24, 8, 0x7fffffff0000);
                      return b;
                    },
                    "the dynamic string table lies outside the file"},
        CorruptFile{"section_headers_past_the_end",
                    [](Bytes b) {
                      setField(b, 40, 8, b.size() + 4096);
                      return b;
                    },
                    "the section headers cannot be read"},
        CorruptFile{"section_header_size_zero",
                    [](Bytes b) {
                      // With size zero all section headers would lie on one spot, although their
                      // offset and count are unchanged.
                      setField(b, 58, 2, 0);
                      return b;
                    },
                    "the section headers cannot be read"},
        CorruptFile{"symbol_table_cut",
                    [](Bytes b) {
                      // 2^62 exceeds the size of the file by far, yet offset plus size stays
                      // within 64 bits, so the sum is plainly too large and does not wrap round to
                      // a small one.
                      setField(b, sectionOfType(b, 11) + 32, 8, uint64_t{1} << 62);
                      return b;
                    },
                    "the dynamic symbol table lies outside the file"}),
    [](const ::testing::TestParamInfo<CorruptFile>& info) { return std::string(info.param.name); });

TEST(CheckTool, RefusesWhatIsNotAFileInOneLine) {
  // The first element spells out its type, from which the type of the list is deduced. /dev/null
  // can be opened and reads as empty, so the kind of file has to be tested to get this message.
  for (const auto& [path, message] : {std::pair<std::string, std::string>{scratch("").string(), "is a directory"},
                                      {"/dev/null", "not a regular file"}}) {
    const ToolRun r = run("check --lib '" + path + "'");
    EXPECT_EQ(r.status, 2) << r.output;
    EXPECT_EQ(lines(r.output), 1u) << r.output;
    EXPECT_NE(r.output.find(message), std::string::npos) << r.output;
  }
}

// text is a function, so that the sample is read and edited when the test runs and not when the
// suite is registered.
struct BadCase {
  const char* name;
  std::function<std::string()> text;
  std::string message;
};
void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

std::string edited(const std::function<void(json&)>& edit) {
  json c = sampleCase();
  edit(c);
  return c.dump();
}

class CaseThatCannotBeUsed : public ::testing::TestWithParam<BadCase> {};

TEST_P(CaseThatCannotBeUsed, GivesOneLineNamingTheField) {
  const fs::path file = scratch(std::string(GetParam().name) + ".json");
  std::ofstream(file) << GetParam().text();
  // eval is asked for TST alone, yet mistakes in the reactions or the descriptor must stop it too:
  // a case is checked whole, whatever part is used.
  for (const std::string& command : {std::string("check"), std::string("eval --entry TST --mode 2")}) {
    const ToolRun r = run(command + " --case '" + file.string() + "'");
    EXPECT_EQ(r.status, 2) << command << r.output;
    EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
    EXPECT_NE(r.output.find(GetParam().message), std::string::npos) << r.output;
  }
}

// Indices in the JSON count from 0, the words and positions in the messages from 1. g starts at
// 165 and is 8 long, so it ends at 165 + 7 = 172; species 200 stands at 210 because species 1
// stands at 11. The largest integer is refused without such a position, as adding the start to it
// would overflow.
INSTANTIATE_TEST_SUITE_P(
    Cases, CaseThatCannotBeUsed,
    ::testing::Values(
        BadCase{"truncated", [] { return sampleCase().dump().substr(0, 200); }, "malformed JSON"},
        BadCase{"not_an_object", [] { return std::string("[1, 2]"); }, "(top level): expected an object"},
        BadCase{"no_descriptor", [] { return edited([](json& c) { c.erase("descriptor"); }); },
                "missing field \"descriptor\""},
        BadCase{"short_descriptor", [] { return edited([](json& c) { c["descriptor"].erase(11); }); },
                "descriptor: expected the 12 words"},
        BadCase{"value_outside_x", [] { return edited([](json& c) { c["x"]["at"]["999"] = 1.0; }); },
                "x.at.999: position x(999) lies outside x(1..170)"},
        BadCase{"block_outside_x", [] { return edited([](json& c) { c["descriptor"][6] = 165; }); },
                "g(1..8) (word 7) ends at x(172) lies outside x(1..170)"},
        BadCase{"product_outside_x",
                [] { return edited([](json& c) { c["reactions"][0]["products"][1] = 200; }); },
                "reactions[0]: species 200 stands at x(210) lies outside"},
        BadCase{"exponent_missing",
                [] { return edited([](json& c) { c["reactions"][0]["exponents"].erase(0); }); },
                "reactions[0]: \"exponents\" needs one exponent per entry"},
        BadCase{"type_out_of_range", [] { return edited([](json& c) { c["reactions"][2]["type"] = 11; }); },
                "reactions[2].type: a reaction type is 1 to 10"},
        BadCase{"type_not_integer", [] { return edited([](json& c) { c["reactions"][2]["type"] = "one"; }); },
                "reactions[2].type: expected an integer"},
        BadCase{"calculator_too_short",
                [] { return edited([](json& c) { c["calculators"]["TST"]["x"]["size"] = 40; }); },
                "calculators.TST.x.size: TST reads 42 variables"},
        BadCase{"unknown_calculator",
                [] { return edited([](json& c) { c["calculators"]["FOO"] = json::object(); }); },
                "no calculator named \"FOO\""},
        BadCase{"number_beyond_a_double",
                [] {
                  // No double holds 1e400, so it cannot go in through a json value. 123.5 marks
                  // the spot and is replaced in the text; it must not occur earlier there.
                  std::string text = edited([](json& c) { c["x"]["at"]["7"] = 123.5; });
                  return text.replace(text.find("123.5"), 5, "1e400");
                },
                "x.at.7: 1e400 is out of the range of a double"},
        BadCase{"integer_beyond_64_bits",
                [] { return edited([](json& c) { c["descriptor"][2] = uint64_t{1} << 63; }); },
                "descriptor[2]: 9223372036854775808 is out of range"},
        BadCase{"vector_too_large", [] { return edited([](json& c) { c["x"]["size"] = int64_t{1} << 50; }); },
                "x.size: at most 1000000 positions"},
        BadCase{"species_near_the_largest_integer",
                [] { return edited([](json& c) { c["reactions"][0]["reactants"][0] = INT64_MAX; }); },
                "reactions[0]: species 9223372036854775807 lies outside x(1..170)"},
        BadCase{"deeply_nested_value",
                [] {
                  std::string text = edited([](json& c) { c["reactions"][0]["type"] = "here"; });
                  // Replaces the 6 characters of the quoted word by 100000 arrays inside each
                  // other. A reader that recursed per level could run out of stack; what is wanted
                  // is the usual one line.
                  return text.replace(text.find("\"here\""), 6, std::string(100000, '[') + std::string(100000, ']'));
                },
                "reactions[0].type: expected an integer, found an array"}),
    [](const ::testing::TestParamInfo<BadCase>& info) { return std::string(info.param.name); });

// Cases the library must serve: the tool sizes its outputs from the case, and
// a type code that selects no form of TST's f(13) is a warning.
TEST(CheckTool, ChecksLongReactionListsAndAnUnknownTypeCode) {
  const struct {
    const char* name;
    std::function<void(json&)> edit;
    std::string warning;
  } cases[] = {
      {"reactants", [](json& c) { c["reactions"][0]["reactants"] = std::vector<int>(2000, 1); }, ""},
      {"products",
       [](json& c) {
         c["reactions"][0]["products"] = std::vector<int>(1100, 2);
         // Grown with the products, since a reaction needs one exponent for each of them.
         c["reactions"][0]["exponents"] = std::vector<double>(1100, 1.0);
       },
       ""},
      {"tst_type_code", [](json& c) { c["calculators"]["TST"]["x"]["at"]["22"] = 7.0; },
       "warning: TST 2: x(22) = 7 is no type code 1 to 4: f(13) is "},
  };
  for (const auto& c : cases) {
    const fs::path file = scratch(std::string(c.name) + ".json");
    std::ofstream(file) << edited(c.edit);
    const ToolRun r = run("check --timing 0.001 --case '" + file.string() + "'");
    // A warning leaves the exit code at 0; errors alone fail a run.
    EXPECT_EQ(r.status, 0) << c.name << "\n" << r.output;
    EXPECT_NE(r.output.find("passed: 0 errors"), std::string::npos) << c.name;
    EXPECT_NE(r.output.find(c.warning), std::string::npos) << c.name;
  }
}

TEST(CheckTool, UsageErrorsGiveOneLineAndExit2) {
  const struct {
    const char* arguments;
    int status;
    std::string message;
  } runs[] = {
      {"--timing 0", 2, "reformer-check: --timing: must be greater than 0"},
      {"--no-such-option", 2, "--no-such-option"},
      {"eval --entry TST", 2, "--mode is required"},
      {"eval --entry QX_KIRNOX_UKINGEQN --mode r", 2, "--mode r is no kinetics mode: R, J, S or I"},
      {"eval --entry TST --mode r", 2, "a calculator mode is an integer"},
  };
  for (const auto& u : runs) {
    const ToolRun r = run(u.arguments);
    EXPECT_EQ(r.status, u.status) << u.arguments;
    EXPECT_EQ(lines(r.output), 1u) << u.arguments << "\n" << r.output;
    EXPECT_NE(r.output.find(u.message), std::string::npos) << r.output;
  }
  EXPECT_EQ(run("help").output, run("--help").output);
  EXPECT_EQ(run("eval help").output, run("eval --help").output);
  EXPECT_EQ(run("help").status, 0);
}

TEST(CheckTool, ShipsTheBuiltInSampleCaseAndEvaluatesEveryReaction) {
  const ToolRun builtIn = run("eval --entry QX_KIRNOX_UKINRATE --mode R --json -");
  const ToolRun shipped = run(std::string("eval --entry QX_KIRNOX_UKINRATE --mode R --json - --case '") +
                          REFORMER_SAMPLE_CASE_FILE + "'");
  ASSERT_EQ(builtIn.status, 0) << builtIn.output;
  // Standard error is mixed into the output, so the JSON is found by its opening brace at a line's
  // end. The assertion comes before the parsing because substr throws on npos.
  const std::size_t start = builtIn.output.find("{\n");
  ASSERT_NE(start, std::string::npos) << builtIn.output;
  const json j = json::parse(builtIn.output.substr(start));
  const json sample = sampleCase();
  const json& reactions = sample["reactions"];
  ASSERT_EQ(j["results"].size(), reactions.size());
  // Collects the distinct codes: 10 of them, with 1 to 10 allowed, mean that the sample has a
  // reaction of each type.
  std::set<int64_t> types;
  for (std::size_t i = 0; i < reactions.size(); ++i) {
    types.insert(reactions[i]["type"].get<int64_t>());
    EXPECT_TRUE(j["results"][i]["rate"].is_number_float()) << j["results"][i].dump();
    EXPECT_EQ(j["results"][i]["count"], 0);
  }
  EXPECT_EQ(types.size(), 10u);
  EXPECT_EQ(shipped.output.substr(shipped.output.find("{\n")), builtIn.output.substr(start));
}

TEST(CheckTool, WritesTheHostCallsAndTheSparsityPictures) {
  const fs::path trace = scratch("trace.txt"), spy = scratch("spy");
  run("check --timing 0.001 --trace '" + trace.string() + "' --spy '" + spy.string() + "'");
  const std::string lines = readFile(trace);
  // A trace line has the check, the service and its arguments, parted by tabs.
  EXPECT_NE(lines.find("QX_KIRNOX_UKINRATE reaction 1 (type 1, reverse layout, two products) R\tHOST_EXTPOW\tbase="),
            std::string::npos);
  EXPECT_NE(lines.find("LTENDC frame: initialisation 11 (mode 1, refused)\tHOST_MODLINIT\tword=11 name=\"RFCHECK\""),
            std::string::npos);
  for (const char* entry : {"QX_KIRNOX_UKINRATE", "QX_KIRNOX_UKINGEQN", "QX_KIRNOX_UKINCEQN", "QX_KIRNOX_UKINREQN"}) {
    const std::string svg = readFile(spy / (std::string(entry) + ".svg"));
    // rfind from 0 asks whether the text begins with it. A missing picture reads as empty and
    // fails here.
    EXPECT_EQ(svg.rfind("<svg", 0), 0u) << entry;
    // Every shaded block is named, the narrow ones too.
    for (const char* block : {"P", "species c(i)", "g(1..8)", "p(1..40)", "copy", "ratio", "divisor"})
      EXPECT_NE(svg.find(std::string(">") + block + "</text>"), std::string::npos) << entry << ": " << block;
  }
}

TEST(CheckTool, TracesOneEntryPointAndModeAndCountsTheCalls) {
  const fs::path trace = scratch("tst-frame.txt");
  const ToolRun r = run("check --timing 0.001 --trace-entry TST --trace-mode frame --trace '" + trace.string() + "'");
  ASSERT_EQ(r.status, 0) << r.output;
  std::istringstream in(readFile(trace));
  std::vector<std::string> kept;
  for (std::string line; std::getline(in, line);)
    if (line.rfind("#", 0) != 0) kept.push_back(line);
  // Without this the loop below would pass on an empty trace.
  ASSERT_FALSE(kept.empty());
  for (const std::string& line : kept) EXPECT_EQ(line.rfind("TST frame: ", 0), 0u) << line;
  // The name call and 12 initialisations fetch a text; 25 handshakes: two in
  // each accepted initialisation, one in every other call; TST's square root.
  EXPECT_NE(readFile(trace).find("# calls per service: HOST_CHAR 13, HOST_MODLINIT 25, HOST_DSQRT 1, HOST_DEXP 0, "
                                 "HOST_GET_Z 0, HOST_EXTPOW 0\n"),
            std::string::npos)
      << readFile(trace);
}

TEST(CheckTool, EvalShowsWhatTheHostReturnedAndUnwrittenOutputsAsNull) {
  const ToolRun r = run("eval --entry QX_KIRNOX_UKINRATE --reaction 1 --mode R --json -");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("host call: QX_KIRNOX_UKINRATE reaction 1 (type 1, reverse layout, two products) R\t"
                          "HOST_EXTPOW\tbase="),
            std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("\treturned value="), std::string::npos) << r.output;
  // Mode "S" reports positions and computes no residuals, so none are written and the tool has to
  // show null for them.
  const ToolRun s = run("eval --entry QX_KIRNOX_UKINGEQN --mode S --json -");
  const json j = json::parse(s.output.substr(s.output.find("{\n")));
  for (const json& v : j["results"][0]["residuals"]) EXPECT_TRUE(v.is_null()) << v.dump();
}

TEST(CheckTool, PrintsTheProjectVersion) {
  const ToolRun r = run("--version");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, std::string("reformer-check ") + REFORMER_VERSION + "\n");
}

}  // namespace
