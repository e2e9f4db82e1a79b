// What a check run finds: one row per entry point and mode, the findings
// (errors and warnings, one line each) and the recorded host-service calls.
#pragma once

#include "support/fixture.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace reformer::check {

// Bitwise equality: tells a canary, NaN and −0 apart.
using support::sameBits;
// A value in a message: six significant digits.
std::string num(double v);

enum class Severity { Error, Warning };

// What a finding is about, where it says: a structure entry (equation and
// position of x), and for a Jacobian value its analytic and numeric values
// and their relative error.
struct FindingFields {
  std::optional<int64_t> equation = {};
  std::optional<int64_t> position = {};
  std::optional<double> analytic = {};
  std::optional<double> numeric = {};
  std::optional<double> error = {};
};

struct Finding {
  Severity severity;
  std::string entry;  // exported name
  std::string mode;   // "S", "J", "R", "I", "other", "frame", "2"
  std::string message;
  FindingFields fields;
};

struct SolveResult {
  bool converged = false;
  int iterations = 0;
  double residualNorm = NAN;  // largest |residual| at the end; NaN when none was formed
  std::string failure;      // why it stopped, when it did not converge
};

struct Row {
  std::string entry;
  std::string mode;
  std::optional<double> worstJacobianError;
  std::optional<SolveResult> solve;
  std::optional<double> callsPerSecond;
  std::string status;  // filled by Report::finish
};

class Report {
 public:
  void error(const std::string& entry, const std::string& mode, const std::string& message,
             const FindingFields& fields = {});
  void warning(const std::string& entry, const std::string& mode, const std::string& message,
               const FindingFields& fields = {});
  Row& row(const std::string& entry, const std::string& mode);  // created on first use

  // Sets every row's status; true when no error was found.
  bool finish();
  std::size_t errors() const;
  std::size_t warnings() const;

  void printTable(std::FILE* out) const;
  void printFindings(std::FILE* out, std::size_t warningLimit) const;
  std::string json(const std::string& library, const std::string& caseName) const;

  const std::vector<Row>& rows() const { return rows_; }
  const std::vector<Finding>& findings() const { return findings_; }

 private:
  std::vector<Row> rows_;
  std::vector<Finding> findings_;
};

// The stand-in host as the checks use it: reset, Z from the case, the texts
// of "MDIR" and "MDL". Texts are set through setHostText, so that a trace can
// show what the host returned.
void resetHost(double z);
void setHostText(const std::string& keyword, const std::string& text);

// Installs handlers for SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT that
// print one line naming the running check and exit: with 3 when the signal
// came while library code ran (see InLibrary), with 4 when it is this tool's.
void reportCrashes();
// What runs now: the check that began last, or what an InLibrary names.
const char* runningCheck();

// Marks a stretch in which library code runs (calls into it, its loading and
// unloading), so that a crash there is blamed on the library.
class InLibrary {
 public:
  explicit InLibrary(const char* what = nullptr);
  ~InLibrary();
  InLibrary(const InLibrary&) = delete;
  InLibrary& operator=(const InLibrary&) = delete;
};

// Records the host-service calls of each check, as one line per call, and
// counts them per service. With an entry point or a mode given, only the
// checks of that entry point and mode are kept.
class Trace {
 public:
  explicit Trace(bool keep, std::string onlyEntry = {}, std::string onlyMode = {})
      : keep_(keep), onlyEntry_(std::move(onlyEntry)), onlyMode_(std::move(onlyMode)) {}
  // Starts recording the calls of one check of `entry` in `mode`.
  void begin(const std::string& entry, const std::string& mode, const std::string& check);
  // Stops recording and keeps the calls of the check that began last.
  void end();
  // Host calls of the current check so far are not kept (timing loops).
  void pause();
  void resume();
  bool write(const std::string& path) const;
  const std::vector<std::string>& lines() const { return lines_; }
  // Calls of each host service in the kept checks, in the order of standin::Service.
  const std::array<int64_t, 6>& callsPerService() const { return perService_; }

 private:
  bool keep_;
  std::string onlyEntry_, onlyMode_;
  bool keeping_ = false;  // the current check is kept
  std::string check_;
  std::array<int64_t, 6> countsAtResume_{};
  std::array<int64_t, 6> perService_{};
  std::vector<std::string> lines_;
};

}  // namespace reformer::check
