#include "tools/report.hpp"

#include "standin/standin.hpp"

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace reformer::check {

void Report::error(const std::string& entry, const std::string& mode, const std::string& message) {
  row(entry, mode);
  findings_.push_back({Severity::Error, entry, mode, message});
}

void Report::warning(const std::string& entry, const std::string& mode, const std::string& message) {
  row(entry, mode);
  findings_.push_back({Severity::Warning, entry, mode, message});
}

Row& Report::row(const std::string& entry, const std::string& mode) {
  for (Row& r : rows_)
    if (r.entry == entry && r.mode == mode) return r;
  rows_.push_back(Row{entry, mode, {}, {}, {}, {}});
  return rows_.back();
}

bool Report::finish() {
  for (Row& r : rows_) {
    r.status = "pass";
    for (const Finding& f : findings_) {
      if (f.entry != r.entry || f.mode != r.mode) continue;
      if (f.severity == Severity::Error) r.status = "FAIL";
      else if (r.status == "pass") r.status = "warn";
    }
  }
  return errors() == 0;
}

std::size_t Report::errors() const {
  std::size_t n = 0;
  for (const Finding& f : findings_) n += f.severity == Severity::Error;
  return n;
}

std::size_t Report::warnings() const { return findings_.size() - errors(); }

namespace {

std::string formatted(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

}  // namespace

void Report::printTable(std::FILE* out) const {
  std::fprintf(out, "%-20s %-6s %-6s %-13s %-24s %s\n", "entry point", "mode", "status", "worst J error",
               "solve: iterations, |r|", "calls/s");
  for (const Row& r : rows_) {
    const std::string jacobian = r.worstJacobianError ? formatted("%.2e", *r.worstJacobianError) : "-";
    std::string solve = "-";
    if (r.solve) {
      solve = std::isnan(r.solve->residualNorm)
                  ? std::string("failed")
                  : std::to_string(r.solve->iterations) + ", " + formatted("%.2e", r.solve->residualNorm) +
                        (r.solve->converged ? "" : " (failed)");
    }
    const std::string rate = r.callsPerSecond ? formatted("%.3g", *r.callsPerSecond) : "-";
    std::fprintf(out, "%-20s %-6s %-6s %-13s %-24s %s\n", r.entry.c_str(), r.mode.c_str(), r.status.c_str(),
                 jacobian.c_str(), solve.c_str(), rate.c_str());
  }
}

void Report::printFindings(std::FILE* out, std::size_t warningLimit) const {
  std::size_t shown = 0;
  for (const Finding& f : findings_) {
    if (f.severity == Severity::Warning && shown++ >= warningLimit) continue;
    std::fprintf(out, "%s %s %s: %s\n", f.severity == Severity::Error ? "error:  " : "warning:",
                 f.entry.c_str(), f.mode.c_str(), f.message.c_str());
  }
  if (shown > warningLimit)
    std::fprintf(out, "warning: %zu further warnings (see --json)\n", shown - warningLimit);
}

std::string Report::json(const std::string& library, const std::string& caseName) const {
  using nlohmann::json;
  json rows = json::array();
  for (const Row& r : rows_) {
    json row{{"entry", r.entry}, {"mode", r.mode}, {"status", r.status}};
    row["worstJacobianError"] = r.worstJacobianError ? json(*r.worstJacobianError) : json(nullptr);
    row["callsPerSecond"] = r.callsPerSecond ? json(*r.callsPerSecond) : json(nullptr);
    if (r.solve)
      row["solve"] = {{"converged", r.solve->converged},
                      {"iterations", r.solve->iterations},
                      {"residualNorm", std::isnan(r.solve->residualNorm) ? json(nullptr) : json(r.solve->residualNorm)},
                      {"failure", r.solve->failure}};
    else
      row["solve"] = nullptr;
    rows.push_back(row);
  }
  json findings = json::array();
  for (const Finding& f : findings_)
    findings.push_back({{"severity", f.severity == Severity::Error ? "error" : "warning"},
                        {"entry", f.entry},
                        {"mode", f.mode},
                        {"message", f.message}});
  json out{{"tool", "reformer-check"},
           {"version", REFORMER_VERSION},
           {"library", library},
           {"case", caseName},
           {"passed", errors() == 0},
           {"errors", errors()},
           {"warnings", warnings()},
           {"rows", rows},
           {"findings", findings}};
  // Non-finite numbers have no JSON form: they are written as null.
  return out.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

// --- the trace ---------------------------------------------------------------

namespace {

using standin::Service;

int64_t totalCalls() {
  int64_t n = 0;
  for (Service s : {Service::Char, Service::Modlinit, Service::Dsqrt, Service::Dexp, Service::GetZ,
                    Service::Extpow})
    n += standin::callCount(s);
  return n;
}

std::string text(const char* chars, std::size_t length) {
  std::string out;
  for (std::size_t i = 0; i < length; ++i) {
    const unsigned char ch = static_cast<unsigned char>(chars[i]);
    if (ch == 0) out += "\\0";
    else if (ch < 32 || ch > 126 || ch == '"' || ch == '\\') {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", ch);
      out += hex;
    } else out += static_cast<char>(ch);
  }
  return out;
}

std::string describe(const standin::Call& c) {
  char line[512];
  switch (c.service) {
    case Service::Extpow:
      std::snprintf(line, sizeof line,
                    "base=%.17g exponent=%.17g tolerance=%.17g flag=%lld value_in=%.17g "
                    "dbase_in=%.17g dexponent_in=%.17g",
                    c.base, c.exponent, c.tolerance, static_cast<long long>(c.flag), c.valueOnEntry,
                    c.dBaseOnEntry, c.dExponentOnEntry);
      break;
    case Service::Dexp:
    case Service::Dsqrt:
      std::snprintf(line, sizeof line, "x=%.17g result=%.17g", c.base, c.result);
      break;
    case Service::GetZ:
      std::snprintf(line, sizeof line, "z=%.17g", c.result);
      break;
    case Service::Modlinit:
      std::snprintf(line, sizeof line, "word=%lld name=\"%s\" mode=%lld name_length=%lld",
                    static_cast<long long>(c.word), text(c.name, 7).c_str(), static_cast<long long>(c.mode),
                    static_cast<long long>(c.nameLength));
      break;
    case Service::Char:
      std::snprintf(line, sizeof line, "keyword=\"%s\" keyword_length=%lld result_length=%lld",
                    text(c.keyword, std::strlen(c.keyword)).c_str(), static_cast<long long>(c.keywordLength),
                    static_cast<long long>(c.resultLength));
      break;
  }
  return std::string(standin::serviceName(c.service)) + "\t" + line;
}

}  // namespace

namespace {

// The check that runs now, for the crash handler (which may only copy bytes).
char runningCheck[256] = "loading the library";

extern "C" void onCrash(int signal) {
  const char* what = signal == SIGSEGV ? "SIGSEGV" : signal == SIGBUS ? "SIGBUS" : signal == SIGFPE ? "SIGFPE"
                     : signal == SIGILL ? "SIGILL" : "SIGABRT";
  const auto put = [](const char* text) { (void)!::write(2, text, std::strlen(text)); };
  put("reformer-check: the library crashed the process (");
  put(what);
  put(") during the check: ");
  put(runningCheck);
  put("\n");
  ::_exit(3);
}

}  // namespace

void reportCrashesOfChecks() {
  for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) std::signal(signal, onCrash);
}

void Trace::begin(const std::string& check) {
  check_ = check;
  std::snprintf(runningCheck, sizeof runningCheck, "%s", check.c_str());
  resume();
}

void Trace::pause() {
  const auto calls = standin::calls();
  if (keep_) {
    for (const standin::Call& c : calls) lines_.push_back(check_ + "\t" + describe(c));
    const int64_t made = totalCalls() - countAtBegin_;
    if (made > static_cast<int64_t>(calls.size()))
      lines_.push_back(check_ + "\t(" + std::to_string(made - static_cast<int64_t>(calls.size())) +
                       " further calls not stored)");
  }
  standin::setRecording(false);
  standin::clearCalls();
}

void Trace::resume() {
  standin::clearCalls();
  countAtBegin_ = totalCalls();
  standin::setRecording(true);
}

void Trace::end() { pause(); }

bool Trace::write(const std::string& path) const {
  std::ofstream out(path);
  if (!out) return false;
  out << "# reformer-check trace: check<TAB>host service<TAB>arguments (values of outputs on entry)\n";
  for (const std::string& line : lines_) out << line << '\n';
  return static_cast<bool>(out);
}

}  // namespace reformer::check
