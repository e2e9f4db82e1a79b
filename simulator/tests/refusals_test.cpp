// reformer-host run as a user runs it, on input that cannot be a plant and
// on options that cannot be meant: each is refused before any work, with
// the exit code of usage errors, a message naming the field or the option
// and the rule, within 1 GB of address space and 10 s, and an output folder
// holding a good run is left exactly as it was.
#include <reformer_host_data/case.hpp>

#include "sanitizer.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>

namespace reformer::host {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

// The program, next to this test's folder in the build tree.
std::string hostProgram() { return (fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "reformer-host").string(); }

// The initialiser runs once per process, so the folder is made on the first call only. After a
// suite's teardown has removed it, later calls return the path of a folder that is gone, and a
// helper that may run then has to create it again, as partialCase does.
fs::path scratch() {
  static const fs::path dir = [] {
    // The process id keeps test processes that run side by side out of each other's files.
    const fs::path p = fs::temp_directory_path() / ("reformer-host-refusals-" + std::to_string(::getpid()));
    fs::create_directories(p);
    return p;
  }();
  return dir;
}

// What one run left behind: `status` is the program's exit code, 128 plus the signal's number if a
// signal ended it, or -1 if no shell could be started. `seconds` is wall-clock time, unlike the
// processor time that run limits.
struct HostRun {
  int status = -1;
  std::string output;  // standard output and standard error
  double seconds = 0;
};

// reformer-host with `arguments`, its address space held to 1 GB (ASan
// reserves more than that for itself) and its processor time to
// `cpuSeconds` (a refusal's bound; a run that solves may be given more),
// with one BLAS thread.
HostRun run(const std::string& arguments, int cpuSeconds = 10) {
  // The limits are set in the shell that popen starts and pass through `exec` to the program, so
  // this test process stays unlimited. They are chained with `&&`: where a limit cannot be set,
  // the program does not run at all.
  const std::string cpu = "ulimit -t " + std::to_string(cpuSeconds);
  // `ulimit -v` counts in KiB: 1048576 KiB are 1 GiB.
  const std::string limits = kAddressSanitizer ? cpu : "ulimit -v 1048576 && " + cpu;
  // One BLAS thread: a threaded BLAS that the optimiser's libraries bring starts a thread per core at
  // load, which an address space of 1 GB may not hold, and says so on standard error.
  const std::string command =
      limits + " && OPENBLAS_NUM_THREADS=1 OMP_NUM_THREADS=1 exec '" + hostProgram() + "' " + arguments + " 2>&1";
  const auto started = std::chrono::steady_clock::now();
  FILE* pipe = ::popen(command.c_str(), "r");
  // A status of -1 matches no exit code the tests expect, so the caller's check fails and prints
  // this text as the reason.
  if (!pipe) return {-1, "cannot run " + command, 0};
  HostRun r;
  std::array<char, 4096> buffer;
  while (std::fgets(buffer.data(), buffer.size(), pipe)) r.output += buffer.data();
  // The pipe has been read to its end before this wait. Waiting first could hang: a program with
  // more to say than the pipe holds would block on its write.
  const int status = ::pclose(pipe);
  // Because of `exec` the program has taken the shell's place, so a signal that ends it shows here
  // directly. SIGKILL, number 9, becomes 137, which cannot be mistaken for the 2 of a refusal.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return r;
}

// Single quotes keep spaces and `*` in a path from the shell. The path itself must not contain a
// single quote.
std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// Every file of a folder, by name.
std::map<std::string, std::string> contents(const fs::path& folder) {
  // Keyed by file name and read as bytes, so two snapshots compare equal whatever order the
  // directory is listed in, and a file added, removed or altered makes them differ.
  std::map<std::string, std::string> files;
  for (const fs::directory_entry& e : fs::directory_iterator(folder)) {
    std::ifstream in(e.path(), std::ios::binary);
    std::ostringstream text;
    // For an empty file this sets the fail bit of `text`, which is harmless: `text` lives for one
    // file only, and its string stays empty, so the file still counts in the snapshot.
    text << in.rdbuf();
    files[e.path().filename().string()] = text.str();
  }
  return files;
}

// The built-in case written out with `change` made to it: "--case FILE".
std::string caseWith(const std::string& name, const std::function<void(ordered_json&)>& change) {
  // The change is made to the JSON and not to a data::Case, so it can put in what the struct may
  // have no place for, such as 2.5 tanks or a misspelt field. Assigning to a key that does not
  // exist adds it.
  ordered_json c = ordered_json::parse(data::caseToJson(data::builtinCase()));
  change(c);
  const fs::path file = scratch() / (name + ".json");
  // The stream is a temporary, closed at the end of this statement, so the file is complete before
  // any run reads it.
  std::ofstream(file) << c.dump(1);
  return "--case " + quoted(file);
}

// The built-in case's text with `from` replaced by `to` (what a JSON
// document of nlohmann's cannot hold: a duplicate key, a malformed number).
std::string caseText(const std::string& name, const std::string& from, const std::string& to) {
  std::string text = data::caseToJson(data::builtinCase());
  // Only the first occurrence is replaced. If `from` is not in the text, find gives npos and
  // replace throws std::out_of_range, so a change in how the case is written stops the test
  // instead of handing an unaltered case to the program.
  text.replace(text.find(from), from.size(), to);
  const fs::path file = scratch() / (name + ".json");
  std::ofstream(file) << text;
  return "--case " + quoted(file);
}

// A partial case, written as `name`.json beside the others: "--case FILE".
std::string partialCase(const std::string& name, const ordered_json& partial) {
  // CaseCommand's tests may run in the same process after Refusals' teardown has removed the
  // folder; without this line the file would then not be written.
  fs::create_directories(scratch());
  const fs::path file = scratch() / (name + ".json");
  std::ofstream(file) << partial.dump(1);
  return "--case " + quoted(file);
}

// A feed given by a small analysis in place of the built-in composition.
std::string analysisWith(const std::string& name, const std::function<void(ordered_json&)>& change) {
  return caseWith(name, [&](ordered_json& c) {
    // The analysis is to stand in place of the composition, so the composition goes out before it
    // is added.
    c["feed"].erase("composition");
    // The shares sum to 30 + 30 + 40 = 100, so the analysis keeps the rule on its sum until
    // `change` breaks something. `change` is given the feed object, not the whole case as in
    // caseWith.
    c["feed"]["analysis"] = {{"basis", "wt %"}, {"paraffins", {{"C6", 30}, {"C7", 30}}}, {"aromatics", {{"C7", 40}}}};
    change(c["feed"]);
  });
}

// One good run is solved for the whole suite and its files are kept in memory. Each refused run
// that takes `--out` is pointed at that same folder, which must afterwards still hold the same
// bytes.
class Refusals : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    good_ = scratch() / "good";
    // The built-in case on two tanks per reactor; this solve has to fit in run's default of 10 s
    // of processor time as well.
    const HostRun r = run("solve --quiet --tanks 2 --out " + quoted(good_));
    ASSERT_EQ(r.status, 0) << r.output;
    files_ = contents(good_);
    // With an empty snapshot the later comparisons would have no file whose loss or change they
    // could notice.
    ASSERT_FALSE(files_.empty());
  }
  // The error_code overload keeps a failed removal from throwing. The folder goes with everything
  // the suite wrote, the good run included.
  static void TearDownTestSuite() {
    std::error_code ignored;
    fs::remove_all(scratch(), ignored);
  }
  // One refusal to provoke. `rule` only labels a failure's trace; `words` is looked for as a
  // substring, so it may be just the part of the message that matters.
  struct Row {
    const char* rule;
    std::string arguments;  // of solve, unless they name a command
    std::string words;      // in the one line on stderr
  };
  // Each row exits 2 with one short line naming its field or option, in
  // good time, and leaves the good run's folder as it was.
  template <std::size_t N>
  static void expectEachRefused(const Row (&rows)[N]) {
    for (const Row& row : rows) {
      SCOPED_TRACE(row.rule);
      // A name counts only at the very start of the arguments, since rfind with position 0 can
      // match nowhere else. A row that starts with an option, such as `--tanks -1`, is run as
      // `solve --tanks -1`.
      bool command = false;
      for (const char* name : {"transient", "sweep", "diagnose", "optimise", "estimate"})
        command = command || row.arguments.rfind(name, 0) == 0;
      // diagnose is run without `--out`; the folder is compared after its row all the same.
      const std::string out = row.arguments.rfind("diagnose", 0) == 0 ? "" : " --out " + quoted(good_);
      const HostRun r = run((command ? "" : "solve ") + row.arguments + out);
      // A run ended by its limits, or by a crash, would give 128 plus a signal instead, so 2 also
      // shows that the program came to its own end.
      EXPECT_EQ(r.status, 2) << r.output;
      EXPECT_NE(r.output.find(row.words), std::string::npos) << r.output;
      EXPECT_NE(r.output.find("reformer-host: "), std::string::npos) << r.output;
      // This bound matters most for the row with a malformed number of 3000002 characters: a
      // message that repeated the number would break it.
      EXPECT_LT(r.output.size(), 1000u) << "a refusal is short";
      // The shell's limit counts processor time only; a run that sleeps or waits uses little of it
      // and is caught here by the clock.
      EXPECT_LT(r.seconds, 10);
      // EXPECT_TRUE on the comparison, because EXPECT_EQ would print both maps, files and all,
      // when they differ.
      EXPECT_TRUE(contents(good_) == files_) << "the good run's folder changed";
    }
  }
  static fs::path good_;
  static std::map<std::string, std::string> files_;
};
fs::path Refusals::good_;
std::map<std::string, std::string> Refusals::files_;

TEST_F(Refusals, EachRuleNamesItsFieldOrOptionAndLeavesAGoodRunAsItWas) {
  // The built-in case followed by as many spaces as the cap has bytes. JSON allows trailing
  // blanks, so the text is still a valid case and its size is the one thing to refuse.
  const fs::path big = scratch() / "big.json";
  std::ofstream(big) << data::caseToJson(data::builtinCase()) << std::string(data::kMaxCaseFileBytes, ' ');
  using J = ordered_json;
  // Building this table writes its case files, all before the first run. The name given to
  // caseWith, caseText, analysisWith or partialCase must therefore be unique in the table: a
  // second use would overwrite the earlier row's file and that row would test the wrong case.
  const Row rows[] = {
      // The case file and its fields.
      {"tanks beyond the model's memory", caseWith("tanks", [](J& c) { c["reactors"]["tanks"] = 1000000; }),
       "case.reactors.tanks: must be from 1 to 1213 (the model's limit"},
      {"tanks a fraction", caseWith("half", [](J& c) { c["reactors"]["tanks"] = 2.5; }),
       "case.reactors.tanks: must be a whole number, not 2.5"},
      {"tanks beyond an int", caseWith("huge", [](J& c) { c["reactors"]["tanks"] = 1e10; }),
       "case.reactors.tanks: must be from 1 to 1213"},
      {"a bed of no model", caseWith("bed", [](J& c) { c["reactors"]["bed"] = "slurry:3"; }),
       "case.reactors.bed: must be tanks:N, collocation:ExK or collocation:ExK:g, not slurry:3"},
      {"collocation without its points", caseWith("points", [](J& c) { c["reactors"]["bed"] = "collocation:3"; }),
       "case.reactors.bed: must be tanks:N, collocation:ExK or collocation:ExK:g with whole numbers E and K"},
      {"collocation beyond its table", caseWith("table", [](J& c) { c["reactors"]["bed"] = "collocation:3x7"; }),
       "case.reactors.bed: must have from 1 to 6 collocation points per element, not collocation:3x7"},
      {"collocation beyond the model's memory", caseWith("grid", [](J& c) { c["reactors"]["bed"] = "collocation:500x3"; }),
       "case.reactors.bed: must have at most 1213 points per reactor (the model's limit"},
      {"a grading of 0", caseWith("grading", [](J& c) { c["reactors"]["bed"] = "collocation:3x3:0"; }),
       "case.reactors.bed: must have a grading g above 0"},
      {"a bed named twice", caseWith("both", [](J& c) { c["reactors"]["tanks"] = 10; }),
       "case.reactors.bed: names the bed, as tanks does: give one of the two"},
      {"a device", "--case /dev/zero", "case: /dev/zero is not a regular file"},
      {"a directory", "--case " + quoted(scratch()), "is a directory, not a case file"},
      {"a file beyond the cap", "--case " + quoted(big), "a case file is at most 4194304"},
      {"H2/HC that keeps no recycle", caseWith("h2hc", [](J& c) { c["reactors"]["h2_hc_ratio"] = 0; }),
       "case.reactors.h2_hc_ratio: must be at least 1"},
      {"a negative mole fraction", caseWith("fraction",
                                            [](J& c) {
                                              // The two fractions add up to -0.008 + 0.018 = 0.01,
                                              // so their total is positive and the expected words
                                              // name the single fraction out of range, not the
                                              // sum.
                                              c["feed"]["composition"]["C5"] = -0.008;
                                              c["feed"]["composition"]["CP"] = 0.018;
                                            }),
       "case.feed.composition.C5: must be from 0 to 1, not -0.008"},
      {"catalyst shares summing to 2", caseWith("split", [](J& c) { c["reactors"]["catalyst_split"] = {0.5, 0.5, 1}; }),
       "case.reactors.catalyst_split: sums to 2, not 1"},
      {"a negative time on stream", caseWith("time", [](J& c) { c["reactors"]["time_on_stream_h"] = -1; }),
       "case.reactors.time_on_stream_h: must be at least 0 h"},
      {"a critical pressure of 0", caseWith("pc", [](J& c) { c["thermo"]["species"]["H2"]["pc"] = 0; }),
       "case.thermo.species.H2.pc: must be above 0 bar"},
      {"a negative critical temperature", caseWith("tc", [](J& c) { c["thermo"]["species"]["C1"]["tc"] = -190.6; }),
       "case.thermo.species.C1.tc: must be above 0 K"},
      {"a separator above the reactors", caseWith("separator", [](J& c) { c["separator"]["pressure_bar"] = 50; }),
       "case.separator.pressure_bar: 50 bar is above R3's inlet, 13.9 bar"},
      {"pressure drops beyond the inlet", caseWith("drops", [](J& c) { c["reactors"]["pressure_drop_bar"] = {5, 5, 6}; }),
       "case.reactors.pressure_drop_bar: the drops add up to 16 bar"},
      {"a separator between R3's inlet and outlet", caseWith("separator-in-r3", [](J& c) { c["separator"]["pressure_bar"] = 13.5; }),
       "case.separator.pressure_bar: 13.5 bar is above R3's outlet, 13.2 bar"},
      {"a separator the drops do not reach", caseWith("two-anchors", [](J& c) { c["separator"]["pressure_bar"] = 11; }),
       "case.separator.pressure_bar: 11 bar is not R3's outlet, 13.2 bar, less effluent_train_drop_bar, 1.2 bar"},
      {"no loop pressure", caseWith("no-anchor", [](J& c) { c["reactors"].erase("inlet_pressure_bar"); }),
       "case.reactors.inlet_pressure_bar: is missing, and so is case.separator.pressure_bar"},
      {"a separator anchor without the effluent train's drop", caseWith("no-train", [](J& c) {
         // With R1's inlet pressure gone, the separator's is the only fixed point of the loop. 12
         // bar is what the case's own numbers give, R3's outlet at 13.2 bar less the train's 1.2
         // bar, so only the missing drop stands in the way.
         c["reactors"].erase("inlet_pressure_bar");
         c["separator"].erase("effluent_train_drop_bar");
         c["separator"]["pressure_bar"] = 12;
       }),
       "case.separator.effluent_train_drop_bar: is missing: R1's inlet pressure follows from the separator's"},
      {"a negative effluent train drop", caseWith("train-rise", [](J& c) { c["separator"]["effluent_train_drop_bar"] = -0.1; }),
       "case.separator.effluent_train_drop_bar: must be at least 0, not -0.1"},
      {"a negative reactor drop", caseWith("drop-rise", [](J& c) { c["reactors"]["pressure_drop_bar"] = {0.5, -0.6, 0.7}; }),
       "case.reactors.pressure_drop_bar[1]: must be at least 0, not -0.6"},
      {"a separator below the atmosphere", caseWith("vacuum", [](J& c) { c["separator"]["effluent_train_drop_bar"] = 12.5; }),
       "case.separator.effluent_train_drop_bar: leaves the separator at 0.7 bar, not above atmospheric, 1.01325 bar"},
      {"a given separator at the atmosphere", caseWith("atmosphere", [](J& c) {
         // The inlet pressure is taken out so that the separator's pressure is the given one. It
         // is set to exactly the atmospheric value, which must be refused too: the bound is
         // strict.
         c["reactors"].erase("inlet_pressure_bar");
         c["separator"]["pressure_bar"] = 1.01325;
       }),
       "case.separator.pressure_bar: 1.01325 bar is not above atmospheric, 1.01325 bar"},
      {"a misspelt field", caseWith("misspelt", [](J& c) { c["reactors"]["catalyst_kgs"] = 5; }),
       "case.reactors: unknown field \"catalyst_kgs\" (did you mean \"catalyst_kg\"?)"},
      {"an unknown field", caseWith("unknown", [](J& c) { c["bogus_field"] = 1; }), "unknown field \"bogus_field\""},
      {"a duplicate key",
       caseText("duplicate", "\"bed\": \"" + data::bedText(data::builtinCase().bed) + "\"", "\"tanks\": 10, \"tanks\": 12"),
       "case.reactors.tanks: duplicate key"},
      {"a number beyond a double", caseText("overflow", "\"catalyst_kg\": 50000.0", "\"catalyst_kg\": 1e400"),
       "case.reactors.catalyst_kg: not valid JSON"},
      {"a long malformed number", caseText("long", "\"catalyst_kg\": 50000.0", "\"catalyst_kg\": " + std::string(3000000, '1') + "ex"),
       "(3000"},
      {"heater tubes a fraction", caseWith("tubes", [](J& c) { c["heaters"][1]["tubes"] = 2.5; }),
       "case.heaters[1].tubes: must be a whole number"},
      {"a feed analysis not summing to 100", analysisWith("sum", [](J& f) { f["analysis"]["aromatics"]["C7"] = 30; }),
       "case.feed.analysis: the shares sum to 90 wt %, not 100 (within 0.5)"},
      {"a carbon number of no lump", analysisWith("carbon", [](J& f) { f["analysis"]["paraffins"]["C3"] = 0.1; }),
       "case.feed.analysis.paraffins: unknown carbon number \"C3\"; it takes C4 to C14"},
      {"a negative share of the analysis", analysisWith("negative", [](J& f) {
         // The 45 for C8 makes up for the negative share: 30 + 30 + 45 - 5 = 100. The sum rule is
         // kept, and the sign is what gets refused.
         f["analysis"]["aromatics"]["C7"] = -5;
         f["analysis"]["paraffins"]["C8"] = 45;
       }),
       "case.feed.analysis.aromatics.C7: must be at least 0, not -5"},
      {"olefins, which the network has not", analysisWith("olefins", [](J& f) { f["analysis"]["olefins"] = {{"C6", 1}}; }),
       "case.feed.analysis: unknown field \"olefins\""},
      {"a split beyond 1", analysisWith("five_ring", [](J& f) { f["analysis"]["splits"] = {{"five_ring", {{"C7", 1.5}}}}; }),
       "case.feed.analysis.splits.five_ring.C7: must be from 0 to 1, not 1.5"},
      {"a split the analysis does not use", analysisWith("unused", [](J& f) {
         // The ten for the iso_paraffins comes off C6, leaving 10 + 20 + 30 + 40 = 100. With the
         // iso_paraffins given, a branched split has nothing left to divide.
         f["analysis"]["iso_paraffins"] = {{"C6", 10}};
         f["analysis"]["paraffins"]["C6"] = 20;
         f["analysis"]["splits"] = {{"branched", {{"C6", 0.5}}}};
       }),
       "case.feed.analysis.splits.branched: is not used: the analysis gives the iso_paraffins itself"},
      {"a basis of no name", analysisWith("basis", [](J& f) { f["analysis"]["basis"] = "vol %"; }),
       "case.feed.analysis.basis: must be \"mol %\", \"wt %\" or \"LV %\", not \"vol %\""},
      {"the rate twice", caseWith("rates", [](J& c) { c["feed"]["rate_t_h"] = 78.6; }),
       "case.feed: gives rate_kmol_h and rate_t_h; give the rate once"},
      {"a negative rate", analysisWith("rate", [](J& f) { f["rate_kmol_h"] = -700; }),
       "case.feed.rate_kmol_h: must be above 0, not -700"},
      {"a gravity the composition cannot have", caseWith("gravity", [](J& c) { c["feed"]["specific_gravity"] = 0.9; }),
       "case.feed.specific_gravity: 0.9 is more than 0.03 from the composition's 0.7481"},
      {"a volume rate without a gravity", caseWith("volume", [](J& c) {
         // The molar rate goes out first: a feed with two rates is refused for that, as the row
         // with rate_t_h shows, and the missing gravity would not be what is tested.
         c["feed"].erase("rate_kmol_h");
         c["feed"]["rate_m3_h"] = 100;
       }),
       "case.feed.rate_m3_h: needs the feed's specific_gravity"},
      {"a misspelt field of a partial case", partialCase("partial", {{"base", "builtin"}, {"feed", {{"rate_th", 70}}}}),
       "case.feed: unknown field \"rate_th\" (did you mean \"rate_t_h\"?)"},
      {"a partial case that is its own base", partialCase("loop", {{"base", "loop.json"}}), "the bases loop"},
      {"a base that is no file", partialCase("nobase", {{"base", "/nonexistent/base.json"}}),
       "case: cannot read /nonexistent/base.json"},
      {"a flux code outside its correlation", caseWith("flux", [](J& c) { c["heaters"][0]["flux_code"] = 7; }),
       "case.heaters[0].flux_code: must be from 1 to 4"},
      // The command line.
      {"--tanks beyond the model's memory", "--tanks 1000000", "--tanks: must be a whole number from 1 to 1213"},
      {"--tanks negative", "--tanks -1", "--tanks: must be a whole number from 1 to 1213"},
      {"--bed malformed", "--bed collocation:0x3", "--bed: bed must have at least one element, not collocation:0x3"},
      {"--bed beside --tanks", "--bed tanks:4 --tanks 4", "--tanks excludes --bed"},
      {"an option of no command", "--bogus", "--bogus"},
      {"a start of no name", "--start warm", "--start: warm not in"},
      {"differences of no name", "--calculator-differences backward", "--calculator-differences: backward not in"},
      {"a sweep's differences of no name", "sweep --var '*.T out' --from 763 --to 783 --calculator-differences 1",
       "--calculator-differences: 1 not in"},
      {"a library that cannot be used", "--lib /nonexistent/libreformer.so", "/nonexistent/libreformer.so"},
      {"--outputs beyond memory", "transient --step '*.T out:+5' --outputs 1000000 --tanks 2",
       "--outputs: 1000000 output times"},
      {"--until negative", "transient --step '*.T out:+5' --until -1", "--until: must be above 0, not -1"},
      {"--step not a number", "transient --step '*.T out:+abc'", "--step: takes NAME:+DELTA"},
      {"--from nan", "sweep --var '*.T out' --from nan --to 783", "--from: must be a finite number, not nan"},
      {"a sweep required option missing", "sweep --from 763 --to 783", "--var is required"},
      {"a sweep from a negative flow", "sweep --var 'feed.F[C5]' --from -50 --to 5 --tanks 2",
       "feed.F[C5] would be -50 kmol/h, and a flow is at least 0"},
      {"--list negative", "diagnose --list -1", "--list: must be a whole number"},
  };
  expectEachRefused(rows);
}

#ifdef REFORMER_HOST_OPTIMISE
TEST_F(Refusals, OptimiseAndEstimateOptionsAreCheckedBeforeAnyWork) {
  // The estimate rows name the sample measurements from the source tree, so that the fault in them
  // is the option and not a missing data file.
  const std::string data = " --data " + quoted(fs::path(REFORMER_SOURCE_DIR) / "simulator/optimise/measurements.sample.json");
  const Row rows[] = {
      {"--ron-min nan", "optimise --ron-min nan", "--ron-min: must be a finite number, not nan"},
      {"--max-iter negative", "optimise --max-iter -1", "--max-iter: must be a whole number from 0"},
      {"an inverted H2/HC range", "optimise --h2hc 6 3", "--h2hc: LOW must be below HIGH"},
      {"an unknown Ipopt option", "optimise --ipopt bogus_option=3", "--ipopt: Ipopt has no option bogus_option"},
      {"an Ipopt option without a value", "optimise --ipopt tol", "--ipopt: takes NAME=VALUE"},
      {"a tolerance of 0", "optimise --tol 0", "--tol: must be above 0"},
      {"one input fitted twice", "estimate --fit hydrocracking,hydrocracking" + data, "--fit: names hydrocracking twice"},
      {"start values not one per fitted input", "estimate --fit hydrocracking --start 1,2" + data,
       "--start: needs one value for each of --fit's 1"},
  };
  expectEachRefused(rows);
}
#endif

// A suite of its own, so that its test does not need the good run that Refusals solves first. It
// shares the scratch folder and removes it again at the end.
class CaseCommand : public testing::Test {
 protected:
  static void TearDownTestSuite() {
    std::error_code ignored;
    fs::remove_all(scratch(), ignored);
  }
};

TEST_F(CaseCommand, WritesTheBuiltinCaseOverItselfAsTheBuiltinCase) {
  // The program's output is compared to the byte, and run merges standard error into it, so even a
  // stray warning would fail the test.
  const std::string builtin = data::caseToJson(data::builtinCase()) + "\n";
  ordered_json whole = ordered_json::parse(builtin);
  // A whole case that also names a base: each field of the base is overridden by the same value,
  // which must change nothing in the result.
  whole["base"] = "builtin";
  // Five ways to the same case: no argument, the base as an option, a partial file with nothing
  // but its base, the whole case over the base, and an empty file whose base comes from the
  // option.
  for (const std::string& arguments :
       {std::string(), std::string(" --base builtin"), " " + partialCase("over", {{"base", "builtin"}}),
        " " + partialCase("whole", whole), " --base builtin " + partialCase("bare", ordered_json::object())}) {
    SCOPED_TRACE(arguments);
    const HostRun r = run("case" + arguments);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, builtin);
  }
  // A case with both `tanks` and `bed` is refused, but here `tanks` comes from the partial file
  // and `bed` from its base. The partial file wins, and the result names the bed once, as
  // `tanks:3`.
  const HostRun changed = run("case " + partialCase("one", {{"base", "builtin"}, {"reactors", {{"tanks", 3}}}}));
  ordered_json expected = ordered_json::parse(builtin);
  expected["reactors"]["bed"] = "tanks:3";
  // The text can match only because ordered_json keeps the fields in their order, `bed` staying
  // where it was, and dump(1) indents as data::caseToJson does.
  EXPECT_EQ(changed.output, expected.dump(1) + "\n");
}

// Four steps from 50 to -50 give five points: 50, 25, 0, -25 and -50. A flow of 0 is still allowed
// and is solved; the last two points are negative and are not.
TEST_F(Refusals, ASweepEndsAtItsLastPointWithinThePhysicalRangeAndSaysWhy) {
  const fs::path out = scratch() / "sweep";
  // A sweep solves its points: more processor time than a refusal's (ASan).
  const HostRun r = run("sweep --tanks 2 --var 'feed.F[C5]' --from 50 --to -50 --steps 4 --out " + quoted(out), 120);
  EXPECT_EQ(r.status, 3) << r.output;  // stopped before its last point
  EXPECT_NE(r.output.find("the sweep ends at 0: beyond it feed.F[C5] would be -25 kmol/h"), std::string::npos)
      << r.output;
  std::ifstream in(out / "sweep.csv");
  std::string line, statuses;
  // The first line holds the column names and is dropped, so that only points are counted.
  std::getline(in, line);
  while (std::getline(in, line)) statuses += line.substr(line.find(',') + 1, 9) + ";";
  // Each status is the text after the line's first comma, cut to 9 characters. That is just the
  // length of `converged`; a quoted message is cut to its opening quote, `outside` and the space
  // after it. Both outside points keep a row in the table.
  EXPECT_EQ(statuses, "converged;converged;converged;\"outside ;\"outside ;");
}

}  // namespace
}  // namespace reformer::host
