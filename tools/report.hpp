// What a check run finds: one row per entry point and mode, the findings
// (errors and warnings, one line each) and the recorded host-service calls.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace reformer::check {

enum class Severity { Error, Warning };

struct Finding {
  Severity severity;
  std::string entry;  // exported name
  std::string mode;   // "S", "J", "R", "I", "other", "frame", "2"
  std::string message;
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
  void error(const std::string& entry, const std::string& mode, const std::string& message);
  void warning(const std::string& entry, const std::string& mode, const std::string& message);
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

// Names the running check if the library under check crashes the process:
// installs handlers that print it on SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT.
void reportCrashesOfChecks();

// Records the host-service calls of each check, as one line per call.
class Trace {
 public:
  explicit Trace(bool keep) : keep_(keep) {}
  // Starts recording the calls of one check.
  void begin(const std::string& check);
  // Stops recording and keeps the calls of the check that began last.
  void end();
  // Host calls of the current check so far are not kept (timing loops).
  void pause();
  void resume();
  bool write(const std::string& path) const;
  const std::vector<std::string>& lines() const { return lines_; }

 private:
  bool keep_;
  std::string check_;
  int64_t countAtBegin_ = 0;
  std::vector<std::string> lines_;
};

}  // namespace reformer::check
