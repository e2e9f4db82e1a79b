/*
 * Gathers findings into rows by entry point and mode, prints them as a table, a list or JSON, and
 * records which host services the library calls during each check. Findings come in first,
 * finish() then settles each row's status, and the printing follows. The trace works in stretches:
 * begin or resume takes the service counts and starts recording, pause or end turns what was
 * recorded into lines. Beginning a check also notes its name, which the crash handler prints if
 * the process dies.
 */
#include "tools/report.hpp"

#include "standin/standin.hpp"

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>

namespace reformer::check {

std::string num(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%.6g", v);
  return text;
}

// Asks for the row first, so that every finding has a line in the table even when its check
// records nothing else there.
void Report::error(const std::string& entry, const std::string& mode, const std::string& message,
                   const FindingFields& fields) {
  row(entry, mode);
  findings_.push_back({Severity::Error, entry, mode, message, fields});
}

void Report::warning(const std::string& entry, const std::string& mode, const std::string& message,
                     const FindingFields& fields) {
  row(entry, mode);
  findings_.push_back({Severity::Warning, entry, mode, message, fields});
}

// Finds the row or appends a new one, so the table lists rows in the order they were first asked
// for.
Row& Report::row(const std::string& entry, const std::string& mode) {
  for (Row& r : rows_)
    if (r.entry == entry && r.mode == mode) return r;
  rows_.push_back(Row{entry, mode, {}, {}, {}, {}});
  return rows_.back();
}

// Has to run after the last finding and before printTable or json, which only copy the status. An
// error sets FAIL whatever the order of the findings, and a warning changes only a row that still
// passes. Warnings alone leave the result true.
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
      // A NaN norm means there is no residual to show, so the cell reads only "failed". Otherwise
      // it looks like "5, 1.20e-12", with " (failed)" added when the solve did not converge.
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
    // The counter moves for warnings only, so errors are never held back. It also counts the
    // warnings it skips: with 25 warnings and a limit of 20 it ends at 25, and the last line
    // speaks of 5 more.
    if (f.severity == Severity::Warning && shown++ >= warningLimit) continue;
    std::fprintf(out, "%s %s %s: %s\n", f.severity == Severity::Error ? "error:  " : "warning:",
                 f.entry.c_str(), f.mode.c_str(), f.message.c_str());
  }
  if (shown > warningLimit)
    std::fprintf(out, "warning: %zu further warnings (see --json)\n", shown - warningLimit);
}

// Holds every finding, without the limit that printFindings applies.
std::string Report::json(const std::string& library, const std::string& caseName) const {
  using nlohmann::json;
  json rows = json::array();
  for (const Row& r : rows_) {
    json row{{"entry", r.entry}, {"mode", r.mode}, {"status", r.status}};
    // A value that was never measured becomes null, which keeps it apart from a measured 0.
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
  // Generic because the fields differ in type, equation and position being integers and the others
  // doubles.
  const auto optional = [](const auto& v) { return v ? json(*v) : json(nullptr); };
  json findings = json::array();
  for (const Finding& f : findings_)
    findings.push_back({{"severity", f.severity == Severity::Error ? "error" : "warning"},
                        {"entry", f.entry},
                        {"mode", f.mode},
                        {"equation", optional(f.fields.equation)},
                        {"position", optional(f.fields.position)},
                        {"analytic", optional(f.fields.analytic)},
                        {"numeric", optional(f.fields.numeric)},
                        {"error", optional(f.fields.error)},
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

// The order here is the index into countsNow(), countsAtResume_ and perService_, so a service
// added or moved has to be matched in all of them.
constexpr std::array<Service, 6> kServices = {Service::Char, Service::Modlinit, Service::Dsqrt,
                                             Service::Dexp, Service::GetZ, Service::Extpow};

std::array<int64_t, 6> countsNow() {
  std::array<int64_t, 6> n{};
  for (std::size_t i = 0; i < kServices.size(); ++i) n[i] = standin::callCount(kServices[i]);
  return n;
}

// Takes a length because the characters may hold a zero byte or lack a terminator. Quotes,
// backslashes and control characters are escaped, so a tab or newline in a name cannot break the
// tab-separated line it ends up in.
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

std::map<std::string, std::string>& hostTexts() {
  static std::map<std::string, std::string> texts;
  return texts;
}

std::string describe(const standin::Call& c) {
  char line[768];
  switch (c.service) {
    case Service::Extpow: {
      // The returned values are worked out again from the recorded arguments rather than read from
      // the record.
      const standin::PowerResult p = standin::power(c.base, c.exponent, c.tolerance);
      const int n = std::snprintf(line, sizeof line,
                                  "base=%.17g exponent=%.17g tolerance=%.17g flag=%lld value_in=%.17g "
                                  "dbase_in=%.17g dexponent_in=%.17g\treturned value=%.17g",
                                  c.base, c.exponent, c.tolerance, static_cast<long long>(c.flag), c.valueOnEntry,
                                  c.dBaseOnEntry, c.dExponentOnEntry, p.value);
      // The lowest bit of the flag asks for the derivatives, so 1 and 3 show them and 2 does not.
      // snprintf returns the length it wanted, which may exceed the buffer; without the test on n
      // the remaining size would wrap around to a huge number.
      if ((c.flag & 1) != 0 && n > 0 && static_cast<std::size_t>(n) < sizeof line)
        std::snprintf(line + n, sizeof line - static_cast<std::size_t>(n), " dbase=%.17g dexponent=%.17g", p.dBase,
                      p.dExponent);
      break;
    }
    case Service::Dexp:
    case Service::Dsqrt:
      std::snprintf(line, sizeof line, "x=%.17g\treturned %.17g", c.base, c.result);
      break;
    case Service::GetZ:
      std::snprintf(line, sizeof line, "\treturned z=%.17g", c.result);
      break;
    case Service::Modlinit:
      std::snprintf(line, sizeof line, "word=%lld name=\"%s\" mode=%lld name_length=%lld\treturned all unchanged",
                    static_cast<long long>(c.word), text(c.name, 7).c_str(), static_cast<long long>(c.mode),
                    static_cast<long long>(c.nameLength));
      break;
    case Service::Char: {
      const auto it = hostTexts().find(c.keyword);
      const std::string given = it == hostTexts().end() ? std::string() : it->second;
      // Shows no more than the caller's buffer could take: "REFORMER" with a result length of 4
      // appears as "REFO". A negative length counts as 0.
      const std::size_t shownLength =
          std::min<std::size_t>(given.size(), static_cast<std::size_t>(std::max<int64_t>(c.resultLength, 0)));
      std::snprintf(line, sizeof line,
                    "keyword=\"%s\" keyword_length=%lld result_length=%lld\treturned \"%s\" padded with blanks",
                    text(c.keyword, std::strlen(c.keyword)).c_str(), static_cast<long long>(c.keywordLength),
                    static_cast<long long>(c.resultLength), text(given.data(), shownLength).c_str());
      break;
    }
  }
  return std::string(standin::serviceName(c.service)) + "\t" + line;
}

}  // namespace

namespace {

// The check that runs now, for the crash handler (which may only copy bytes).
char running[256] = "starting";
// A signal handler may read this type. It is a depth and not a flag, so an inner InLibrary that
// ends leaves the outer one in force.
volatile std::sig_atomic_t libraryDepth = 0;

// Runs in a process that may be damaged, so it formats nothing and allocates nothing: it writes
// fixed pieces and the check's name straight to standard error. Leaving through _exit skips
// destructors and exit handlers, which could crash again. The exit code is 3 inside library code
// and 4 in the tool itself.
extern "C" void onCrash(int signal) {
  const char* what = signal == SIGSEGV ? "SIGSEGV" : signal == SIGBUS ? "SIGBUS" : signal == SIGFPE ? "SIGFPE"
                     : signal == SIGILL ? "SIGILL" : "SIGABRT";
  const auto put = [](const char* text) { (void)!::write(2, text, std::strlen(text)); };
  const bool library = libraryDepth > 0;
  put(library ? "reformer-check: the library crashed the process (" : "reformer-check: internal error (");
  put(what);
  put(library ? ") during the check: " : ") in the tool itself during: ");
  put(running);
  put("\n");
  ::_exit(library ? 3 : 4);
}

// Cuts a long name to 255 characters and always ends it with a zero byte, which the handler's
// strlen depends on.
void setRunning(const char* what) { std::snprintf(running, sizeof running, "%s", what); }

}  // namespace

void setHostText(const std::string& keyword, const std::string& text) {
  hostTexts()[keyword] = text;
  standin::setText(keyword, text);
}

// Clears both records before setting the defaults; in the other order the defaults would be wiped
// as well.
void resetHost(double z) {
  standin::reset();
  standin::setZ(z);
  hostTexts().clear();
  setHostText("MDIR", ".");
  setHostText("MDL", "REFORMER");
}

void reportCrashes() {
  // SIGABRT is in the list so that abort(), which std::terminate calls by default, also ends in a
  // line naming the check.
  for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) std::signal(signal, onCrash);
}

const char* runningCheck() { return running; }

// A null name keeps the one already set, which suits library calls made within a check that
// begin() has named.
InLibrary::InLibrary(const char* what) {
  if (what != nullptr) setRunning(what);
  libraryDepth = libraryDepth + 1;
}

// Only the depth goes back. The name stays, so a later crash in the tool still tells which check
// came last.
InLibrary::~InLibrary() { libraryDepth = libraryDepth - 1; }

void Trace::begin(const std::string& entry, const std::string& mode, const std::string& check) {
  check_ = check;
  // An empty filter matches everything, and both filters must match for the check to be kept. The
  // check's name is set in either case, since a crash needs it even when no trace was asked for.
  keeping_ = keep_ && (onlyEntry_.empty() || onlyEntry_ == entry) && (onlyMode_.empty() || onlyMode_ == mode);
  setRunning(check.c_str());
  resume();
}

// Reads the calls and counts before clearing them. The counts are differences since the last
// resume: 1000 calls made with 600 stored add 600 lines and a note of 400 more. Every pause needs
// a resume before the next pause or end, because countsAtResume_ moves only there and the same
// calls would be added twice.
void Trace::pause() {
  const auto calls = standin::calls();
  if (keeping_) {
    const std::array<int64_t, 6> now = countsNow();
    int64_t made = 0;
    for (std::size_t i = 0; i < now.size(); ++i) {
      perService_[i] += now[i] - countsAtResume_[i];
      made += now[i] - countsAtResume_[i];
    }
    for (const standin::Call& c : calls) lines_.push_back(check_ + "\t" + describe(c));
    if (made > static_cast<int64_t>(calls.size()))
      lines_.push_back(check_ + "\t(" + std::to_string(made - static_cast<int64_t>(calls.size())) +
                       " further calls not stored)");
  }
  standin::setRecording(false);
  standin::clearCalls();
}

// Takes a new baseline, so calls made between pause and resume enter neither the lines nor the
// totals.
void Trace::resume() {
  standin::clearCalls();
  countsAtResume_ = countsNow();
  standin::setRecording(true);
}

void Trace::end() { pause(); }

bool Trace::write(const std::string& path) const {
  std::ofstream out(path);
  if (!out) return false;
  out << "# reformer-check trace: check<TAB>host service<TAB>arguments, and what the service returned\n";
  for (const std::string& line : lines_) out << line << '\n';
  out << "# calls per service:";
  // These totals include the calls that were not stored, so they can exceed the number of lines
  // above. They cover only the checks the filters kept.
  for (std::size_t i = 0; i < kServices.size(); ++i)
    out << (i ? ", " : " ") << standin::serviceName(kServices[i]) << ' ' << perService_[i];
  out << '\n';
  return static_cast<bool>(out);
}

}  // namespace reformer::check
