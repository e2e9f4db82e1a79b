// reformer-host's outputs as a user finds them after a write that fails (a
// full disk, a folder that is not one) and after a run killed at any moment:
// each output is the earlier run's file or the complete new one, a failed
// write fails the command naming the file, and a sweep keeps the points it
// finished.
#include "sanitizer.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using reformer::host::kAddressSanitizer;

namespace fs = std::filesystem;

std::string program() { return (fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "reformer-host").string(); }

fs::path scratch() {
  const fs::path dir = fs::temp_directory_path() / ("reformer-host-writes-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  return dir;
}

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

std::string read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> out;
  std::istringstream in(line);
  for (std::string f; std::getline(in, f, ',');) out.push_back(f);
  return out;
}

// `shell` (a command line of sh, "exec reformer-host ..." at its end) started
// with its output to the file `fd` is open on.
pid_t start(const std::string& shell, int fd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fd, 1);
  posix_spawn_file_actions_adddup2(&actions, fd, 2);
  const std::string sh = "/bin/sh", dashC = "-c";
  char* argv[] = {const_cast<char*>(sh.c_str()), const_cast<char*>(dashC.c_str()), const_cast<char*>(shell.c_str()),
                  nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// The exit code, 128 + the signal for a killed process.
int ended(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

struct Ran {
  int status;
  std::string output;
};
// Run to its end, its output read through a pipe (which a file-size limit
// does not cut).
Ran run(const std::string& shell) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return {-1, "no pipe"};
  const pid_t pid = start(shell, ends[1]);
  ::close(ends[1]);
  std::string output;
  char buffer[4096];
  for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;) output.append(buffer, static_cast<std::size_t>(n));
  ::close(ends[0]);
  return {ended(pid), output};
}

// Each test's scratch folder goes with it.
class Writes : public testing::Test {
 protected:
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(scratch(), ignored);
  }
};

bool temporary(const fs::path& p) { return p.filename().string().find(".tmp-") != std::string::npos; }

// ---- a write that fails ----------------------------------------------------

struct WriteCase {
  const char* what;
  std::string limit;      // sh's commands before the program ("ulimit -f 0")
  std::string arguments;  // DIR stands for the folder
  std::string named;      // the file the one line names, in DIR
  std::string kept = {};  // an earlier run's file left as it was, in DIR: `named` unless given
};

std::string replaced(std::string s, const std::string& from, const std::string& to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

TEST_F(Writes, AWriteThatFailsFailsTheCommandNamingTheFileAndLeavesTheOldOne) {
  const std::string sweep = "sweep --tanks 2 --var '*.T out' --from 763 --to 773 --steps 2 --out DIR";
  std::vector<WriteCase> rows{
      {"results.json beyond a 40 KB file-size limit", "ulimit -f 40", "solve --quiet --tanks 2 --out DIR",
       "results.json"},
      {"solve with no room at all", "ulimit -f 0", "solve --quiet --tanks 2 --out DIR", "profiles.csv"},
      {"diagnose --json", "ulimit -f 0", "diagnose --tanks 2 --json DIR/diagnose.json", "diagnose.json"},
      {"diagnose --matrix", "ulimit -f 0", "diagnose --tanks 2 --matrix DIR/matrix.txt", "matrix.txt"},
      {"a sweep's first point", "ulimit -f 0", sweep, "sweep.partial.csv", "sweep.csv"},
      {"a transient's first time", "ulimit -f 0",
       "transient --tanks 2 --step '*.T out:+5' --until 0.01 --outputs 4 --out DIR", "transient.partial.csv",
       "transient.csv"},
  };
#if REFORMER_HOST_OPTIMISE
  rows.push_back({"estimate.json beyond 1 KB", "ulimit -f 1",
                  "estimate --tanks 2 --data " + std::string(REFORMER_SOURCE_DIR) +
                      "/simulator/optimise/measurements.sample.json --out DIR",
                  "estimate.json"});
#endif
  if (::geteuid() != 0)  // the superuser writes into any folder
    rows.push_back({"a folder without write permission", "chmod a-w DIR", "solve --quiet --tanks 2 --out DIR",
                    "profiles.csv"});
  int n = 0;
  for (const WriteCase& row : rows) {
    SCOPED_TRACE(row.what);
    const fs::path dir = scratch() / ("fail-" + std::to_string(n++));
    fs::create_directories(dir);
    const std::string kept = row.kept.empty() ? row.named : row.kept, earlier = "an earlier run's " + kept + "\n";
    std::ofstream(dir / kept) << earlier;
    const Ran r = run(replaced(row.limit, "DIR", quoted(dir)) + " && exec '" + program() + "' " +
                      replaced(row.arguments, "DIR", quoted(dir)));
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add);
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("reformer-host: cannot write " + (dir / row.named).string() + ": "), std::string::npos)
        << r.output;
    EXPECT_EQ(r.output.find("wrote "), std::string::npos) << r.output;
    EXPECT_EQ(read(dir / kept), earlier);
    for (const fs::directory_entry& e : fs::directory_iterator(dir))
      EXPECT_FALSE(temporary(e.path())) << e.path() << " left behind";
  }
  // A folder that cannot be made, as the superuser meets it too.
  const fs::path file = scratch() / "a-file";
  std::ofstream(file) << "not a folder\n";
  const Ran r = run("exec '" + program() + "' solve --quiet --tanks 2 --out " + quoted(file / "out"));
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("cannot write " + (file / "out").string()), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("wrote "), std::string::npos) << r.output;
}

// ---- runs killed at random moments ----------------------------------------

// A file's text with what changes from run to run (the seconds, the share
// of the solve they make, and the command line, which names the run's folder)
// left out.
std::string lasting(const std::string& name, const std::string& text) {
  auto endsWith = [&](const char* tail) { return name.size() > std::strlen(tail) && name.ends_with(tail); };
  if (endsWith(".json")) {
    nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded()) return "not JSON";
    std::function<void(nlohmann::json&)> strip = [&](nlohmann::json& v) {
      if (v.is_object())
        for (auto it = v.begin(); it != v.end();)
          it = it.key().find("seconds") != std::string::npos || it.key().rfind("share", 0) == 0 ||
                       it.key() == "command line"  // names the run's own folder
                   ? v.erase(it)
                   : (strip(*it), std::next(it));
      else if (v.is_array())
        for (nlohmann::json& e : v) strip(e);
    };
    strip(j);
    return j.dump();
  }
  if (!endsWith(".csv")) return text;
  const std::vector<std::string> all = lines(text);
  if (all.empty()) return text;
  const std::vector<std::string> head = fields(all[0]);
  std::string out;
  for (const std::string& line : all) {
    const std::vector<std::string> f = fields(line);
    for (std::size_t c = 0; c < f.size(); ++c)
      if (c >= head.size() || head[c].find("seconds") == std::string::npos) out += f[c] + ",";
    out += "\n";
  }
  return out + (text.ends_with("\n") ? "" : "(cut)");
}

// Whole: JSON that parses, a picture to its end, CSV rows as wide as the head.
bool whole(const std::string& name, const std::string& text) {
  if (name.ends_with(".json")) return !nlohmann::json::parse(text, nullptr, false).is_discarded();
  if (name.ends_with(".svg")) return text.ends_with("</svg>\n");
  const std::vector<std::string> all = lines(text);
  if (all.empty() || !text.ends_with("\n")) return false;
  for (const std::string& line : all)
    if (fields(line).size() != fields(all[0]).size()) return false;
  return true;
}

struct Command {
  std::string name, arguments;
  fs::path reference;
  std::map<std::string, std::string> files;  // the complete run's, as lasting()
};

std::map<std::string, std::string> lastingFiles(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    out[name] = lasting(name, read(e.path()));
  }
  return out;
}

// What is wrong with the folder a killed run left (empty for nothing);
// `kept` counts a sweep that kept some but not all of its points.
std::string judged(const Command& c, const fs::path& dir, int status, int& kept) {
  std::string wrong;
  for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string(), text = read(e.path());
    if (temporary(e.path())) continue;  // a temporary a killed write left: never an output's name
    const auto ref = c.files.find(name);
    if (ref != c.files.end() && lasting(name, text) == ref->second) continue;
    const std::vector<std::string> got = lines(lasting(name, text));
    if (name == "sweep.partial.csv") {
      // The finished points, each whole, as the complete run has them.
      const std::vector<std::string> full = lines(c.files.at("sweep.csv"));
      bool prefix = text.ends_with("\n") && got.size() <= full.size();
      for (std::size_t i = 0; prefix && i < got.size(); ++i) prefix = got[i] == full[i];
      if (!prefix) wrong += name + " is not the finished points; ";
      kept += got.size() > 1;
    } else if (ref != c.files.end() && status == 3 && whole(name, text)) {
      // A sweep stopped by SIGINT: its finished points, then the rest marked.
      if (name != "sweep.csv") continue;
      const std::vector<std::string> full = lines(ref->second);
      std::size_t i = 0;
      while (i < got.size() && i < full.size() && got[i] == full[i]) ++i;
      bool rest = got.size() == full.size() && i > 1;
      for (std::size_t k = i; rest && k < got.size(); ++k) rest = got[k].find(",interrupted,") != std::string::npos;
      if (!rest) wrong += name + " is not the finished points and the rest interrupted; ";
      kept += rest;
    } else {
      wrong += name + (ref == c.files.end() ? " is no output; " : " is neither the old file nor the new one; ");
    }
  }
  return wrong;
}

TEST_F(Writes, ARunKilledAtAnyMomentLeavesEachOutputOldOrNewAndASweepItsPoints) {
  std::vector<Command> commands{
      {"solve", "solve --quiet --tanks 2", {}, {}},
      {"sweep", "sweep --tanks 2 --var '*.T out' --from 763 --to 783 --steps 12", {}, {}},
  };
  // Of each command. The sanitized build runs a few, for memory faults on
  // the interrupted paths: the ordinary build makes the statistics.
  constexpr int kTrials = kAddressSanitizer ? 6 : 60;
  std::vector<double> seconds;
  for (Command& c : commands) {
    c.reference = scratch() / ("reference-" + c.name);
    const auto t0 = std::chrono::steady_clock::now();
    const Ran r = run("exec '" + program() + "' " + c.arguments + " --out " + quoted(c.reference));
    seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    ASSERT_EQ(r.status, 0) << r.output;
    c.files = lastingFiles(c.reference);
  }
  std::vector<std::string> failures(3);
  std::vector<int> kept(3, 0);
  auto trials = [&](int worker) {
    std::mt19937 random(1234u + static_cast<unsigned>(worker));
    for (int t = worker; t < 2 * kTrials; t += 3) {
      const std::size_t which = static_cast<std::size_t>(t % 2);
      const Command& c = commands[which];
      const fs::path dir = scratch() / ("trial-" + std::to_string(t));
      fs::copy(c.reference, dir);  // an earlier run's outputs
      const int log = ::open((dir.string() + ".log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      const pid_t pid = start("exec '" + program() + "' " + c.arguments + " --out " + quoted(dir), log);
      ::close(log);
      std::uniform_real_distribution<double> moment(0.0, 1.1 * seconds[which]);
      std::this_thread::sleep_for(std::chrono::duration<double>(moment(random)));
      const int signal = (t / 2) % 2 ? SIGINT : SIGKILL;
      ::kill(pid, signal);
      const int status = ended(pid);
      const std::string wrong = judged(c, dir, status, kept[static_cast<std::size_t>(worker)]);
      if (!wrong.empty())
        failures[static_cast<std::size_t>(worker)] +=
            c.name + " trial " + std::to_string(t) + " (signal " + std::to_string(signal) + ", exit " +
            std::to_string(status) + "): " + wrong + "\n";
      fs::remove_all(dir);
    }
  };
  std::vector<std::thread> workers;
  for (int w = 0; w < 3; ++w) workers.emplace_back(trials, w);
  for (std::thread& w : workers) w.join();
  for (const std::string& f : failures) EXPECT_TRUE(f.empty()) << f;
  if (!kAddressSanitizer) {  // too few trials in the sanitized build to be sure of one
    EXPECT_GT(kept[0] + kept[1] + kept[2], 0) << "no sweep was stopped between its points";
  }
}

}  // namespace
