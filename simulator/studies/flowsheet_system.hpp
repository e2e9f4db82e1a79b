// The reformer flowsheet as a study sees it: the unknowns of one system over
// every block of the host's model, and λ moving one or more of the model's
// data variables (a heater's outlet temperature, say). λ is their value
// (Value), a change added to their values as the system was made (Offset),
// or a factor on those values (Scale: the feed's flows together, say, for
// the space velocity).
#pragma once

#include "dynamics.hpp"
#include "parameterised_system.hpp"

#include <equations/system.hpp>
#include <plant/flowsheet.hpp>

#include <string>
#include <vector>

namespace reformer::studies {

// Model variables named `pattern`, where '*' stands for any run of
// characters ("*.T out" is every heater's outlet temperature). Throws
// std::invalid_argument when none matches or one of them is solved for.
std::vector<int64_t> parameterVariables(host::Flowsheet& sheet, const std::string& pattern);
// Every data variable of the model (what the system does not solve for).
std::vector<int64_t> settableVariables(host::Flowsheet& sheet);

class FlowsheetSystem : public ParameterisedSystem {
 public:
  enum class Mode { Value, Offset, Scale };
  FlowsheetSystem(host::Flowsheet& sheet, std::vector<int64_t> parameters, Mode mode);

  const sparse::Csc& pattern() const override { return system_.pattern(); }
  void residuals(const double* x, double lambda, double* f) override;
  void jacobian(const double* x, double lambda, double* values) override;
  std::string rowName(int64_t row) const override { return system_.rowName(row); }
  std::string columnName(int64_t column) const override { return system_.columnName(column); }
  double typical(int64_t column) const override;
  bool positive(int64_t column) const override;

  // Puts (x, λ) into the model, so that the host's reports read that point.
  void setState(const double* x, double lambda);
  std::vector<double> unknowns() const;  // as the model holds them now
  // λ of the model as it stands: the first parameter's value (Value), 0 (Offset) or 1 (Scale).
  double currentLambda() const;
  host::System& system() { return system_; }

  // Each tank's (or collocation point's) energy balance as a differential
  // row on its temperature: the catalyst's heat W·cp (kJ/K) with time in
  // hours, W the tank's catalyst or the point's element's (its rows are the
  // element's size times the bed's balance there); the balance is written
  // out - in, so the row's coefficient is -W·cp.
  std::vector<DifferentialRow> bedInertia(double catalystHeatCapacity) const;

 private:
  host::Flowsheet& sheet_;
  host::System system_;
  std::vector<int64_t> parameters_;
  std::vector<double> base_;
  Mode mode_;
};

}  // namespace reformer::studies
