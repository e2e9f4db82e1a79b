// Small equation-oriented models with known answers, for the engines' tests.
#pragma once

#include "equation_model.hpp"

#include <cmath>
#include <string>
#include <vector>

namespace reformer::optimise::testing {

// A model given as rows of (name, residual) and a list of structure entries
// with their derivative: enough for a few equations written by hand.
class HandModel : public EquationModel {
 public:
  struct Entry {
    int64_t row, column;
    double (*derivative)(const double* x);
  };
  HandModel(std::vector<std::string> rowNames, std::vector<std::string> columnNames,
            std::vector<Range> columnRanges, std::vector<Entry> entries,
            void (*residual)(const double* x, double* f))
      : rowNames_(std::move(rowNames)), columnNames_(std::move(columnNames)),
        ranges_(std::move(columnRanges)), residual_(residual) {
    pattern_.rows = static_cast<int64_t>(rowNames_.size());
    pattern_.columns = static_cast<int64_t>(columnNames_.size());
    for (int64_t j = 0; j < pattern_.columns; ++j) {
      for (const Entry& e : entries)
        if (e.column == j) {
          pattern_.rowIndex.push_back(e.row);
          ordered_.push_back(e);
        }
      pattern_.columnStart.push_back(pattern_.nonZeros());
    }
  }
  int64_t rows() const override { return pattern_.rows; }
  int64_t columns() const override { return pattern_.columns; }
  std::string rowName(int64_t i) const override { return rowNames_[static_cast<std::size_t>(i)]; }
  std::string columnName(int64_t j) const override { return columnNames_[static_cast<std::size_t>(j)]; }
  Range columnRange(int64_t j) const override { return ranges_[static_cast<std::size_t>(j)]; }
  const sparse::Csc& pattern() const override { return pattern_; }
  void residuals(const double* x, double* f) override { residual_(x, f); }
  void jacobian(const double* x, double* values) override {
    for (std::size_t s = 0; s < ordered_.size(); ++s) values[s] = ordered_[s].derivative(x);
  }

 private:
  std::vector<std::string> rowNames_, columnNames_;
  std::vector<Range> ranges_;
  void (*residual_)(const double*, double*);
  sparse::Csc pattern_;
  std::vector<Entry> ordered_;
};

// A one-bed "reformer": severity u and pressure p set a rate coefficient k,
// k a conversion c, c an octane q and (with p) a yield y; w is a wall
// temperature. At an octane target q_t the most yield is at c = (q_t - 80)/20,
// p = 2 and u = 1 + ln(2 c / (1 - c)) / 2, with y = 1 - 0.4 c^2.
namespace bed {
enum Column : int64_t { k, c, q, y, w, u, p, count };
enum class Fault { None, WrongSign, MissingEntry };

inline void residual(const double* x, double* f) {
  f[0] = x[k] - std::exp(2.0 * (x[u] - 1.0)) / x[p];
  f[1] = x[c] * (1.0 + x[k]) - x[k];
  f[2] = x[q] - (80.0 + 20.0 * x[c]);
  f[3] = x[y] - (1.0 - 0.4 * x[c] * x[c]) + 0.05 * (x[p] - 2.0) * (x[p] - 2.0);
  f[4] = x[w] - x[u] - 0.1 * x[p];
}

inline HandModel model(Fault fault = Fault::None) {
  using E = HandModel::Entry;
  std::vector<E> entries{
      {0, k, [](const double*) { return 1.0; }},
      {0, u, [](const double* x) { return -2.0 * std::exp(2.0 * (x[u] - 1.0)) / x[p]; }},
      {0, p, [](const double* x) { return std::exp(2.0 * (x[u] - 1.0)) / (x[p] * x[p]); }},
      {1, c, [](const double* x) { return 1.0 + x[k]; }},
      {1, k, fault == Fault::WrongSign ? +[](const double* x) { return 1.0 - x[c]; }
                                       : +[](const double* x) { return x[c] - 1.0; }},
      {2, q, [](const double*) { return 1.0; }},
      {2, c, [](const double*) { return -20.0; }},
      {3, y, [](const double*) { return 1.0; }},
      {3, c, [](const double* x) { return 0.8 * x[c]; }},
      {4, w, [](const double*) { return 1.0; }},
      {4, u, [](const double*) { return -1.0; }},
      {4, p, [](const double*) { return -0.1; }},
  };
  if (fault != Fault::MissingEntry)
    entries.push_back({3, p, [](const double* x) { return 0.1 * (x[p] - 2.0); }});
  const Range free{}, positive{0.0, unbounded};
  return HandModel({"rate.k", "conversion", "octane", "yield", "wall"},
                   {"k", "c", "q", "y", "w", "u", "p"},
                   {positive, positive, free, free, free, free, positive}, entries, residual);
}

// The model's unknowns solved at given decisions.
inline std::vector<double> solved(double severity, double pressure) {
  std::vector<double> x(count);
  x[u] = severity;
  x[p] = pressure;
  x[k] = std::exp(2.0 * (severity - 1.0)) / pressure;
  x[c] = x[k] / (1.0 + x[k]);
  x[q] = 80.0 + 20.0 * x[c];
  x[y] = 1.0 - 0.4 * x[c] * x[c] - 0.05 * (pressure - 2.0) * (pressure - 2.0);
  x[w] = severity + 0.1 * pressure;
  return x;
}
}  // namespace bed

// Consecutive first-order reactions A -> B -> C in a stirred tank, run at
// three residence times tau (held columns): a (1 + k1 tau) = 1 and
// b (1 + k2 tau) = k1 tau a. The rate coefficients k1, k2 are the parameters.
namespace chain {
constexpr int experiments = 3;
constexpr double residenceTimes[experiments] = {0.5, 1.0, 2.0};
inline int64_t a(int e) { return 2 * e; }
inline int64_t b(int e) { return 2 * e + 1; }
inline int64_t tau(int e) { return 2 * experiments + e; }
constexpr int64_t k1 = 3 * experiments, k2 = 3 * experiments + 1, count = 3 * experiments + 2;

class Model : public EquationModel {
 public:
  Model() {
    pattern_.rows = 2 * experiments;
    pattern_.columns = count;
    int64_t last = 0;
    entries(nullptr, [&](int64_t row, int64_t column, auto&&) {
      for (; last < column; ++last) pattern_.columnStart.push_back(pattern_.nonZeros());
      pattern_.rowIndex.push_back(row);
    });
    for (; last < count; ++last) pattern_.columnStart.push_back(pattern_.nonZeros());
  }
  int64_t rows() const override { return pattern_.rows; }
  int64_t columns() const override { return count; }
  std::string rowName(int64_t i) const override {
    return std::string(i % 2 ? "B" : "A") + ".balance[" + std::to_string(i / 2) + "]";
  }
  std::string columnName(int64_t j) const override {
    if (j == k1) return "k1";
    if (j == k2) return "k2";
    if (j >= 2 * experiments) return "tau[" + std::to_string(j - 2 * experiments) + "]";
    return std::string(j % 2 ? "b" : "a") + "[" + std::to_string(j / 2) + "]";
  }
  Range columnRange(int64_t j) const override {
    if (j >= 2 * experiments && j < k1) {
      const double t = residenceTimes[j - 2 * experiments];
      return {t, t};
    }
    return {0.0, unbounded};
  }
  const sparse::Csc& pattern() const override { return pattern_; }
  void residuals(const double* x, double* f) override {
    for (int e = 0; e < experiments; ++e) {
      f[2 * e] = x[a(e)] * (1.0 + x[k1] * x[tau(e)]) - 1.0;
      f[2 * e + 1] = x[b(e)] * (1.0 + x[k2] * x[tau(e)]) - x[k1] * x[tau(e)] * x[a(e)];
    }
  }
  void jacobian(const double* x, double* v) override {
    std::size_t s = 0;
    entries(x, [&](int64_t, int64_t, auto&& value) { v[s++] = value(); });
  }

 private:
  // Every entry, column by column as the pattern holds them:
  // add(row, column, value), the value a function of x (null for the pattern).
  template <class Add>
  static void entries(const double* x, Add&& add) {
    for (int e = 0; e < experiments; ++e) {
      add(2 * e, a(e), [&] { return 1.0 + x[k1] * x[tau(e)]; });      // dA/da
      add(2 * e + 1, a(e), [&] { return -x[k1] * x[tau(e)]; });       // dB/da
      add(2 * e + 1, b(e), [&] { return 1.0 + x[k2] * x[tau(e)]; });  // dB/db
    }
    for (int e = 0; e < experiments; ++e) {
      add(2 * e, tau(e), [&] { return x[a(e)] * x[k1]; });                          // dA/dtau
      add(2 * e + 1, tau(e), [&] { return x[b(e)] * x[k2] - x[k1] * x[a(e)]; });    // dB/dtau
    }
    for (int e = 0; e < experiments; ++e) {
      add(2 * e, k1, [&] { return x[a(e)] * x[tau(e)]; });       // dA/dk1
      add(2 * e + 1, k1, [&] { return -x[tau(e)] * x[a(e)]; });  // dB/dk1
    }
    for (int e = 0; e < experiments; ++e) add(2 * e + 1, k2, [&] { return x[b(e)] * x[tau(e)]; });  // dB/dk2
  }

 private:
  sparse::Csc pattern_;
};

// The exact solution at given rate coefficients.
inline std::vector<double> solved(double rate1, double rate2) {
  std::vector<double> x(count);
  x[k1] = rate1;
  x[k2] = rate2;
  for (int e = 0; e < experiments; ++e) {
    const double t = residenceTimes[e];
    x[tau(e)] = t;
    x[a(e)] = 1.0 / (1.0 + rate1 * t);
    x[b(e)] = rate1 * t * x[a(e)] / (1.0 + rate2 * t);
  }
  return x;
}
}  // namespace chain

// A valley y = x^2 whose floor y^2 is minimised from (1, 1): the minimum at
// the origin is degenerate (x^4 along the valley), so a quasi-Newton method
// reaches it only linearly, its error falling by a steady factor (about 0.4
// an iteration with Ipopt's limited-memory Hessian) with no floor short of
// underflow. A strict tolerance far below what a few dozen iterations give
// leaves Ipopt to stop on its acceptable tolerance or on its iteration limit.
namespace valley {
enum Column : int64_t { x, y, count };

inline HandModel model() {
  using E = HandModel::Entry;
  return HandModel({"valley"}, {"x", "y"}, {Range{}, Range{}},
                   {E{0, x, [](const double* v) { return -2.0 * v[x]; }}, E{0, y, [](const double*) { return 1.0; }}},
                   [](const double* v, double* f) { f[0] = v[y] - v[x] * v[x]; });
}

inline Function objective() {
  Function f;
  f.name = "floor of the valley";
  f.columns = {y};
  f.value = [](const double* v) { return v[y] * v[y]; };
  f.gradient = [](const double* v, double* g) { g[0] = 2.0 * v[y]; };
  return f;
}
}  // namespace valley

}  // namespace reformer::optimise::testing
