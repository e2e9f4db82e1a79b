// No entry point allocates: thousands of calls of every entry point and mode,
// with every heap allocation of the process counted.
//
// The test executable interposes malloc, calloc, realloc, the aligned
// allocators and the global operator new: the library, loaded with dlopen,
// binds its references to these definitions as it would to the C library's,
// so an allocation made by the library (or by the stand-in host it calls)
// during a call is counted. The counters are read only around the calls.
#include "kinetics_case.hpp"

#include "standin/standin.hpp"
#include "support/library.hpp"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define REFORMER_COUNTING_ALLOCATOR 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define REFORMER_COUNTING_ALLOCATOR 0
#endif
#endif
#ifndef REFORMER_COUNTING_ALLOCATOR
#define REFORMER_COUNTING_ALLOCATOR 1  // a sanitizer brings its own allocator
#endif

namespace {

std::atomic<bool> counting{false};
std::atomic<long> mallocCalls{0};  // malloc, calloc, realloc, aligned allocators
std::atomic<long> newCalls{0};     // the global operator new, every form

[[maybe_unused]] void countMalloc() {
  if (counting.load(std::memory_order_relaxed)) mallocCalls.fetch_add(1, std::memory_order_relaxed);
}
[[maybe_unused]] void countNew() {
  if (counting.load(std::memory_order_relaxed)) newCalls.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

#if REFORMER_COUNTING_ALLOCATOR

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* p);

void* malloc(std::size_t size) noexcept {
  countMalloc();
  return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) noexcept {
  countMalloc();
  return __libc_calloc(count, size);
}
void* realloc(void* p, std::size_t size) noexcept {
  countMalloc();
  return __libc_realloc(p, size);
}
void* memalign(std::size_t alignment, std::size_t size) noexcept {
  countMalloc();
  return __libc_memalign(alignment, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept {
  countMalloc();
  return __libc_memalign(alignment, size);
}
int posix_memalign(void** p, std::size_t alignment, std::size_t size) noexcept {
  countMalloc();
  if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
  void* block = __libc_memalign(alignment, size);
  if (block == nullptr) return ENOMEM;
  *p = block;
  return 0;
}
void free(void* p) noexcept { __libc_free(p); }
}  // extern "C"

namespace {
void* newBlock(std::size_t size) {
  countNew();
  void* p = __libc_malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void* newAlignedBlock(std::size_t size, std::align_val_t alignment) {
  countNew();
  void* p = __libc_memalign(static_cast<std::size_t>(alignment), size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
}  // namespace

void* operator new(std::size_t size) { return newBlock(size); }
void* operator new[](std::size_t size) { return newBlock(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  countNew();
  return __libc_malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  countNew();
  return __libc_malloc(size == 0 ? 1 : size);
}
void* operator new(std::size_t size, std::align_val_t a) { return newAlignedBlock(size, a); }
void* operator new[](std::size_t size, std::align_val_t a) { return newAlignedBlock(size, a); }
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  countNew();
  return __libc_memalign(static_cast<std::size_t>(a), size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  countNew();
  return __libc_memalign(static_cast<std::size_t>(a), size == 0 ? 1 : size);
}
void operator delete(void* p) noexcept { __libc_free(p); }
void operator delete[](void* p) noexcept { __libc_free(p); }
void operator delete(void* p, std::size_t) noexcept { __libc_free(p); }
void operator delete[](void* p, std::size_t) noexcept { __libc_free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { __libc_free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { __libc_free(p); }
void operator delete(void* p, std::align_val_t) noexcept { __libc_free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { __libc_free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { __libc_free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { __libc_free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { __libc_free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  __libc_free(p);
}

#endif  // REFORMER_COUNTING_ALLOCATOR

namespace reformer::testing {
namespace {

struct Allocations {
  long mallocs = 0, news = 0;
  long total() const { return mallocs + news; }
};

// The allocations that `work` makes.
Allocations countedDuring(const std::function<void()>& work) {
  const long m0 = mallocCalls.load(), n0 = newCalls.load();
  counting = true;
  work();
  counting = false;
  return {mallocCalls.load() - m0, newCalls.load() - n0};
}

// Calls of every entry point, built before counting starts, so that only the
// calls themselves run while allocations are counted.
struct Workload {
  std::string name;
  std::function<void()> call;
};

constexpr int kRepeats = 1000;
const char* const kKineticsModes[] = {"R", "S", "J", "I", "x"};

// The equation entry points' descriptor: words 3, 7 and 8 as the rate
// routine's, word 9 the copy, 11 the ratio and 12 its divisor.
constexpr int64_t kCopy = 121, kRatio = 122, kDivisor = 123;
const int64_t kEquationDescriptor[12] = {0,  Layout::P, Layout::species, 0, Layout::k, Layout::K,
                                        Layout::reactorWide, Layout::parameters, kCopy, 0, kRatio,
                                        kDivisor};

struct EquationOutputs {
  double residuals[8] = {};
  double jacobian[217] = {};
  int64_t count = 0;
  int64_t equations[217] = {};
  int64_t positions[217] = {};
};

class NoAllocation : public ::testing::Test {
 protected:
  void SetUp() override {
#if !REFORMER_COUNTING_ALLOCATOR
    GTEST_SKIP() << "a sanitizer replaces the allocator; allocations are not counted";
#endif
    standin::reset();  // the stand-in builds its state (and allocates) once, here
  }

  // Every type 0 to 11 (0 and 11 are none), forward and reverse layouts with
  // 0 to 8 products, type 5 with 0 to 3 reactants, every mode.
  static std::vector<RateCase> rateCases() {
    std::mt19937_64 rng(17);
    std::vector<RateCase> cases;
    for (int64_t type = 0; type <= 11; ++type)
      for (int products = 0; products <= 8; ++products)
        for (int64_t flags : {REFORMER_FALSE, REFORMER_TRUE}) {
          RateCase c;
          c.randomise(rng);
          c.type = type;
          c.reversible = c.reverseRate = flags;
          c.reactants = type == 5 ? std::vector<int64_t>(static_cast<std::size_t>(products % 4), 3)
                                  : std::vector<int64_t>{1};
          for (int j = 0; j < products; ++j) {
            c.products.push_back(2 + j);
            c.exponents.push_back(0.5 + j);
          }
          cases.push_back(c);
        }
    return cases;
  }
};

TEST_F(NoAllocation, TheCounterSeesAllocationsOfLoadedLibraries) {
  // An allocation inside a shared library (the stand-in's text table) and a
  // plain malloc are both counted...
  const Allocations seen = countedDuring([] {
    standin::setText("A KEYWORD LONGER THAN ANY SMALL STRING", "AND A TEXT LONGER THAN ONE TOO");
    void* (*volatile allocate)(std::size_t) = &std::malloc;
    std::free(allocate(64));
  });
  standin::reset();
  EXPECT_GE(seen.news, 1);
  EXPECT_GE(seen.mallocs, 1);
  // ...and a library loaded with dlopen resolves malloc to the counting one.
  EXPECT_EQ(::dlsym(RTLD_DEFAULT, "malloc"), reinterpret_cast<void*>(&std::malloc));
  EXPECT_EQ(::dlsym(RTLD_DEFAULT, "calloc"), reinterpret_cast<void*>(&std::calloc));
}

TEST_F(NoAllocation, NoEntryPointAllocatesInAnyMode) {
  support::Library library = support::Library::fresh();  // its own calculator state
  std::vector<RateCase> rates = rateCases();
  std::vector<RateOutputs> rateOutputs(rates.size());
  std::vector<double> x(Layout::size, 0.5);
  for (std::size_t k = 0; k < x.size(); ++k) x[k] = 0.2 + 0.013 * static_cast<double>(k % 97);
  EquationOutputs eq;
  std::vector<double> cx(1024), cf(512, 0.0);
  for (std::size_t k = 0; k < cx.size(); ++k) cx[k] = 0.5 + 0.01 * static_cast<double>(k % 50);

  std::vector<Workload> workloads;
  for (const char* mode : kKineticsModes) {
    workloads.push_back({std::string("QX_KIRNOX_UKINRATE ") + mode, [&, mode] {
                           for (std::size_t i = 0; i < rates.size(); ++i) {
                             RateCase& c = rates[i];
                             RateOutputs& out = rateOutputs[i];
                             const int64_t n = static_cast<int64_t>(c.reactants.size());
                             const int64_t m = static_cast<int64_t>(c.products.size());
                             library.ukinrate(mode, nullptr, nullptr, nullptr, &c.type,
                                              &c.reversible, &c.reverseRate, &n, c.reactants.data(),
                                              nullptr, &m, c.products.data(), c.exponents.data(),
                                              c.descriptor.data(), c.x.data(), &out.rate,
                                              out.jacobianOut(), &out.count, out.structureOut(), 1);
                           }
                         }});
    workloads.push_back({std::string("QX_KIRNOX_UKINGEQN ") + mode, [&, mode] {
                           library.ukingeqn(mode, nullptr, nullptr, kEquationDescriptor, x.data(),
                                            nullptr, eq.residuals, eq.jacobian, &eq.count,
                                            eq.equations, eq.positions, 1);
                         }});
    workloads.push_back({std::string("QX_KIRNOX_UKINCEQN ") + mode, [&, mode] {
                           library.ukinceqn(mode, nullptr, nullptr, nullptr, kEquationDescriptor,
                                            x.data(), nullptr, eq.residuals, eq.jacobian,
                                            &eq.count, eq.equations, eq.positions, 1);
                         }});
    workloads.push_back({std::string("QX_KIRNOX_UKINREQN ") + mode, [&, mode] {
                           library.ukinreqn(mode, nullptr, nullptr, nullptr, nullptr,
                                            kEquationDescriptor, x.data(), nullptr, eq.residuals,
                                            eq.jacobian, &eq.count, eq.equations, eq.positions, 1);
                         }});
  }
  // Residual, name, initialisation (the first ten accepted, the rest refused)
  // and a mode that is none of them.
  for (std::string_view name : support::kCalculators)
    for (int64_t mode : {2, 5, 1, 7}) {
      reformer_calculator_fn* model = library.calculator(name);
      workloads.push_back({std::string(name) + " mode " + std::to_string(mode), [&, model, mode] {
                             int64_t m = mode;
                             model(nullptr, nullptr, cx.data(), cf.data(), &m);
                           }});
    }

  for (const Workload& w : workloads) {
    const Allocations a = countedDuring([&] {
      for (int i = 0; i < kRepeats; ++i) w.call();
    });
    EXPECT_EQ(a.mallocs, 0) << w.name << ": malloc, calloc or realloc in " << kRepeats << " calls";
    EXPECT_EQ(a.news, 0) << w.name << ": operator new in " << kRepeats << " calls";
  }
}

}  // namespace
}  // namespace reformer::testing
