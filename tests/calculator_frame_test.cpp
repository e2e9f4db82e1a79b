// The frame every calculator runs in, as a host sees it through the stand-in's
// call log: the registration handshake and its limit of ten, the every-call
// handshake, the name step, and the mode as the host leaves it.
//
// The per-model records live as long as the library stays loaded, so every
// scenario loads its own private copy of the library (state as at load) and
// resets the stand-in first.
#include "kinetics_case.hpp"
#include "standin/standin.hpp"
#include "support/library.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace reformer::testing {
namespace {

using standin::Call;
using standin::Service;

// Long enough for every calculator's fixed positions.
constexpr std::size_t kVariables = 512;
constexpr std::size_t kResiduals = 320;
const std::string kZeroName = "[\\0\\0\\0\\0\\0\\0\\0]";

// One block of a flowsheet: its own x, f and mode variable.
struct Block {
  std::vector<double> x = std::vector<double>(kVariables);
  std::vector<double> f = std::vector<double>(kResiduals, kCanary);
  int64_t mode = 0;
  Block() {
    for (std::size_t k = 0; k < kVariables; ++k) x[k] = 0.5 + 0.001 * static_cast<double>(k + 1);
  }
  bool fUntouched() const {
    for (double v : f)
      if (!sameBits(v, kCanary)) return false;
    return true;
  }
};

std::string nameText(const char* name) {
  std::string s = "[";
  for (int i = 0; i < 7; ++i) s += name[i] == '\0' ? std::string("\\0") : std::string(1, name[i]);
  return s + "]";
}

// One line per host call: "MDIR" / "MDL" for a text fetch, "MODLINIT word
// [name] mode" for a handshake (values on entry); lengths are shown only when
// they are not the expected 80, 4 or 3, and 7.
std::string trace(std::span<const Call> calls) {
  std::string s;
  for (const Call& c : calls) {
    if (!s.empty()) s += "; ";
    switch (c.service) {
      case Service::Char: {
        const std::string keyword(c.keyword);
        s += keyword;
        if (c.resultLength != 80 || c.keywordLength != static_cast<int64_t>(keyword.size()))
          s += "(result " + std::to_string(c.resultLength) + ", keyword " +
               std::to_string(c.keywordLength) + ")";
        break;
      }
      case Service::Modlinit:
        s += "MODLINIT " + std::to_string(c.word) + " " + nameText(c.name) + " " +
             std::to_string(c.mode);
        if (c.nameLength != 7) s += "(name length " + std::to_string(c.nameLength) + ")";
        break;
      default:
        s += standin::serviceName(c.service);
    }
  }
  return s;
}

std::string registration(int64_t count, const std::string& name = kZeroName) {
  return "MDIR; MODLINIT " + std::to_string(count) + " " + name + " 1";
}
std::string everyCall(int64_t mode) { return "MODLINIT 0 " + kZeroName + " " + std::to_string(mode); }

class CalculatorFrame : public ::testing::TestWithParam<std::string_view> {
 protected:
  void SetUp() override { freshState(); }

  // The stand-in at its defaults, recording, and a private copy of the library
  // whose records are as at load.
  void freshState() {
    standin::reset();
    standin::setRecording(true);
    library_ = std::make_unique<support::Library>(support::builtLibraryPath(), true);
  }

  // One call with `mode`; returns the mode as the call left it.
  int64_t call(Block& block, int64_t mode, const void* first = nullptr,
               const void* second = nullptr) {
    block.mode = mode;
    library_->calculator(GetParam())(first, second, block.x.data(), block.f.data(), &block.mode);
    return block.mode;
  }

  // One call, and the trace of the host calls it made.
  std::string traced(Block& block, int64_t mode) {
    standin::clearCalls();
    call(block, mode);
    return trace(standin::calls());
  }

  std::unique_ptr<support::Library> library_;
};

TEST_P(CalculatorFrame, NameCallThenInitialisationRegistersFirstSevenCharactersOfMdl) {
  struct Case {
    std::string mdl, registered;
  };
  const Case cases[] = {{"LIGHTENDS-MODEL", "[LIGHTEN]"}, {"AB", "[AB     ]"}, {"", "[       ]"}};
  int64_t count = 0;
  for (const Case& c : cases) {
    standin::setText("MDL", c.mdl);
    Block block;
    EXPECT_EQ(traced(block, 5), everyCall(5) + "; MDL") << c.mdl;
    EXPECT_EQ(block.mode, 5);
    EXPECT_EQ(traced(block, 1), registration(++count, c.registered) + "; " + everyCall(1)) << c.mdl;
    EXPECT_EQ(block.mode, 1);
    EXPECT_TRUE(block.fUntouched());
  }
}

// A host that fills only part of the text buffer leaves blanks behind its
// characters, whatever an earlier fetch left in that stack memory.
TEST_P(CalculatorFrame, HostThatWritesFewerCharactersLeavesBlanks) {
  Block block;
  standin::setText("MDL", "AB" + std::string(78, 'X'));
  call(block, 5);  // the whole text: "ABXXXXX" registered
  standin::setCharWritesAtMost(2);
  call(block, 5);  // the same text, only "AB" written
  EXPECT_EQ(traced(block, 1), registration(1, "[AB     ]") + "; " + everyCall(1));
  EXPECT_EQ(block.mode, 1);
}

TEST_P(CalculatorFrame, InitialisationBeforeAnyNameCallRegistersSevenZeroBytes) {
  Block block;
  EXPECT_EQ(traced(block, 1), registration(1) + "; " + everyCall(1));
  EXPECT_EQ(block.mode, 1);
  EXPECT_TRUE(block.fUntouched());
}

TEST_P(CalculatorFrame, TenInitialisationsAcceptedLaterOnesRefusedAfterTheirHandshake) {
  standin::setText("MDL", "SPLITTER");
  Block block;
  call(block, 5);
  for (int64_t i = 1; i <= 13; ++i) {
    SCOPED_TRACE("initialisation " + std::to_string(i));
    if (i <= 10) {
      EXPECT_EQ(traced(block, 1), registration(i, "[SPLITTE]") + "; " + everyCall(1));
      EXPECT_EQ(block.mode, 1);
    } else {
      EXPECT_EQ(traced(block, 1), registration(i, "[SPLITTE]"));
      EXPECT_EQ(block.mode, -1);
    }
    EXPECT_TRUE(block.fUntouched());
  }
}

TEST_P(CalculatorFrame, ModeChangedDuringRegistrationEndsTheCall) {
  Block block;
  int64_t count = 0;
  for (int64_t changed : {2, 5, 0, -1, 7}) {
    SCOPED_TRACE("host sets mode " + std::to_string(changed));
    standin::setModlinitScript([changed](int64_t, int64_t* word, char*, int64_t*, int64_t*,
                                         int64_t*, int64_t* mode) {
      if (*word > 0) *mode = changed;  // the registration handshake: the call word stays 0
    });
    EXPECT_EQ(traced(block, 1), registration(++count));
    EXPECT_EQ(block.mode, changed);
    EXPECT_TRUE(block.fUntouched());
  }
}

TEST_P(CalculatorFrame, ModeChangedDuringTheEveryCallHandshakeIsObeyed) {
  // What a plain residual call writes, and the host calls its residual step
  // makes beyond the handshake, from a library as at load.
  Block plain;
  std::string plainSteps;
  {
    support::Library reference(support::builtLibraryPath(), true);
    standin::clearCalls();
    reference.calculator(GetParam())(nullptr, nullptr, plain.x.data(), plain.f.data(),
                                     &(plain.mode = 2));
    const std::string t = trace(standin::calls());
    ASSERT_EQ(t.rfind(everyCall(2), 0), 0u) << t;
    plainSteps = t.substr(everyCall(2).size());
  }
  if (GetParam() == "LTENDC") {
    EXPECT_FALSE(plain.fUntouched());
  }

  struct Case {
    int64_t entry, turned;
  };
  for (const Case c : {Case{1, 2}, Case{0, 2}, Case{-1, 2}, Case{1, 5}, Case{4, 5}}) {
    SCOPED_TRACE("mode " + std::to_string(c.entry) + " turned into " + std::to_string(c.turned));
    freshState();
    standin::setText("MDL", "TURNED");
    standin::setModlinitScript([turned = c.turned](int64_t, int64_t* word, char*, int64_t*,
                                                   int64_t*, int64_t*, int64_t* mode) {
      if (*word == 0) *mode = turned;  // the every-call handshake
    });
    Block block;
    const std::string handshakes =
        c.entry == 1 ? registration(1) + "; " + everyCall(1) : everyCall(c.entry);
    const std::string t = traced(block, c.entry);
    EXPECT_EQ(block.mode, c.turned);
    if (c.turned == 2) {
      EXPECT_EQ(t, handshakes + plainSteps);
      for (std::size_t k = 0; k < kResiduals; ++k)
        ASSERT_TRUE(sameBits(block.f[k], plain.f[k])) << "f(" << k + 1 << ")";
    } else {
      EXPECT_EQ(t, handshakes + "; MDL");
      EXPECT_TRUE(block.fUntouched());
      standin::setModlinitScript(nullptr);
      const int64_t next = c.entry == 1 ? 2 : 1;
      EXPECT_EQ(traced(block, 1), registration(next, "[TURNED ]") + "; " + everyCall(1));
    }
  }
}

TEST_P(CalculatorFrame, OtherModesMakeOnlyTheEveryCallHandshake) {
  Block block;
  for (int64_t mode : {int64_t{0}, int64_t{3}, int64_t{4}, int64_t{-1}, int64_t{6}, int64_t{-2},
                       std::numeric_limits<int64_t>::min()}) {
    EXPECT_EQ(traced(block, mode), everyCall(mode));
    EXPECT_EQ(block.mode, mode);
    EXPECT_TRUE(block.fUntouched()) << "mode " << mode;
  }
  // ... and the count is not touched by them.
  EXPECT_EQ(traced(block, 1), registration(1) + "; " + everyCall(1));
}

TEST_P(CalculatorFrame, ResidualCallNeedsNoEarlierCallAndFetchesNoText) {
  Block block;
  const std::string t = traced(block, 2);
  EXPECT_EQ(t.rfind(everyCall(2), 0), 0u) << t;
  EXPECT_EQ(t.find("MDIR"), std::string::npos) << t;
  EXPECT_EQ(t.find("MDL"), std::string::npos) << t;
  EXPECT_EQ(block.mode, 2);
  EXPECT_EQ(traced(block, 1), registration(1) + "; " + everyCall(1));
}

TEST_P(CalculatorFrame, HandshakesReceiveTheCallersModeVariableAndTheRecordsFields) {
  Block block;
  standin::clearCalls();
  call(block, 1);
  call(block, 1);
  call(block, 2);
  std::vector<Call> shakes;
  for (const Call& c : standin::calls())
    if (c.service == Service::Modlinit) shakes.push_back(c);
  ASSERT_EQ(shakes.size(), 5u);
  const Call& registration1 = shakes[0];
  const Call& everyCall1 = shakes[1];
  for (const Call& c : shakes) {
    EXPECT_EQ(c.modeAt, &block.mode);
    EXPECT_EQ(c.wordAAt, registration1.wordAAt);
    EXPECT_EQ(c.wordBAt, registration1.wordBAt);
    EXPECT_EQ(c.wordCAt, registration1.wordCAt);
  }
  EXPECT_EQ(shakes[2].wordAt, registration1.wordAt);
  EXPECT_EQ(shakes[2].nameAt, registration1.nameAt);
  EXPECT_EQ(shakes[3].wordAt, everyCall1.wordAt);
  EXPECT_EQ(shakes[4].nameAt, everyCall1.nameAt);
  EXPECT_NE(everyCall1.wordAt, registration1.wordAt);
  EXPECT_NE(everyCall1.nameAt, registration1.nameAt);
  EXPECT_NE(registration1.wordAAt, registration1.wordBAt);
  EXPECT_NE(registration1.wordBAt, registration1.wordCAt);
}

TEST_P(CalculatorFrame, CallWordCallNameAndWordsABCAreTheHostsToKeep) {
  standin::setModlinitScript([](int64_t number, int64_t* word, char* name, int64_t* a,
                                int64_t* b, int64_t* c, int64_t*) {
    if (number != 2) return;  // the first call's every-call handshake
    *word = 77;
    std::memcpy(name, "CALLNAM", 7);
    *a = 41;
    *b = -42;
    *c = 43;
  });
  Block block;
  call(block, 1);
  standin::clearCalls();
  call(block, 1);
  const auto shakes = standin::calls();
  ASSERT_EQ(shakes.size(), 3u);
  EXPECT_EQ(trace(shakes), registration(2) + "; MODLINIT 77 [CALLNAM] 1");
  for (const Call& c : shakes.subspan(1)) {  // after the "MDIR" fetch
    EXPECT_EQ(c.wordA, 41);
    EXPECT_EQ(c.wordB, -42);
    EXPECT_EQ(c.wordC, 43);
  }
}

TEST_P(CalculatorFrame, FirstTwoArgumentsAreNeverRead) {
  // A read through either address would fault.
  const void* unreadable = reinterpret_cast<const void*>(std::uintptr_t{16});
  standin::setText("MDL", "ANYNAME");
  Block block;
  for (const void* address : {static_cast<const void*>(nullptr), unreadable}) {
    for (int64_t mode : {5, 1, 2, 0}) {
      EXPECT_EQ(call(block, mode, address, address), mode);
      EXPECT_EQ(call(block, mode, nullptr, address), mode);
      EXPECT_EQ(call(block, mode, address, nullptr), mode);
    }
  }
}

TEST_P(CalculatorFrame, TwoBlocksShareOneCount) {
  Block first, second;
  int64_t count = 0;
  for (int round = 0; round < 5; ++round)
    for (Block* block : {&first, &second}) {
      EXPECT_EQ(traced(*block, 1), registration(++count) + "; " + everyCall(1));
      EXPECT_EQ(standin::calls().back().modeAt, &block->mode);
      EXPECT_EQ(block->mode, 1);
    }
  EXPECT_EQ(traced(first, 1), registration(11));
  EXPECT_EQ(first.mode, -1);
  EXPECT_EQ(traced(second, 1), registration(12));
  EXPECT_EQ(second.mode, -1);
  EXPECT_TRUE(first.fUntouched());
  EXPECT_TRUE(second.fUntouched());
}

TEST_P(CalculatorFrame, CountAsTheHostLeavesItDecides) {
  Block block;
  // Reset to 0 at the tenth registration: ten more succeed, then refusal.
  bool reset = false;
  standin::setModlinitScript([&reset](int64_t, int64_t* word, char*, int64_t*, int64_t*,
                                      int64_t*, int64_t*) {
    if (*word == 10 && !reset) {
      *word = 0;
      reset = true;
    }
  });
  for (int64_t i = 1; i <= 10; ++i) EXPECT_EQ(call(block, 1), 1);
  for (int64_t i = 1; i <= 10; ++i) {
    EXPECT_EQ(traced(block, 1), registration(i) + "; " + everyCall(1));
    EXPECT_EQ(block.mode, 1);
  }
  EXPECT_EQ(traced(block, 1), registration(11));
  EXPECT_EQ(block.mode, -1);

  // Raised above the limit: refused at once; at the largest integer it stays there.
  standin::setModlinitScript([](int64_t, int64_t* word, char*, int64_t*, int64_t*, int64_t*,
                                int64_t*) {
    if (*word == 12) *word = std::numeric_limits<int64_t>::max();
  });
  EXPECT_EQ(traced(block, 1), registration(12));
  EXPECT_EQ(block.mode, -1);
  EXPECT_EQ(traced(block, 1), registration(std::numeric_limits<int64_t>::max()));
  EXPECT_EQ(block.mode, -1);

  // Lowered again: accepted.
  standin::setModlinitScript([](int64_t, int64_t* word, char*, int64_t*, int64_t*, int64_t*,
                                int64_t*) {
    if (*word == std::numeric_limits<int64_t>::max()) *word = 3;
  });
  EXPECT_EQ(traced(block, 1), registration(std::numeric_limits<int64_t>::max()) + "; " +
                                  everyCall(1));
  EXPECT_EQ(block.mode, 1);
  EXPECT_TRUE(block.fUntouched());
}

INSTANTIATE_TEST_SUITE_P(EveryCalculator, CalculatorFrame,
                         ::testing::ValuesIn(support::kCalculators),
                         [](const auto& info) { return std::string(info.param); });

// Each routine has a record of its own.
TEST(CalculatorRecords, EveryRoutineCountsItsOwnInitialisations) {
  standin::reset();
  standin::setRecording(true);
  support::Library library(support::builtLibraryPath(), true);
  Block block;
  for (int i = 0; i < 11; ++i) {
    block.mode = 1;
    library.calculator("LTENDC")(nullptr, nullptr, block.x.data(), block.f.data(), &block.mode);
  }
  EXPECT_EQ(block.mode, -1);
  std::vector<const int64_t*> counts;
  for (std::string_view name : support::kCalculators) {
    if (name == "LTENDC") continue;
    standin::clearCalls();
    block.mode = 1;
    library.calculator(name)(nullptr, nullptr, block.x.data(), block.f.data(), &block.mode);
    EXPECT_EQ(trace(standin::calls()), registration(1) + "; " + everyCall(1)) << name;
    EXPECT_EQ(block.mode, 1) << name;
    counts.push_back(standin::calls()[1].wordAt);  // the registration handshake's count
  }
  for (std::size_t i = 0; i < counts.size(); ++i)
    for (std::size_t j = i + 1; j < counts.size(); ++j) EXPECT_NE(counts[i], counts[j]);
}

}  // namespace
}  // namespace reformer::testing
