/*
 * Reserves a stream's variables in the model and evaluates what is formed from them: the enthalpy
 * flow and the row for the total. The species flows are found by offset from one position, so all
 * the functions depend on the contiguous layout that addStream creates. The entries and the
 * residual of the total's row share one sign convention and must change together.
 */
#include "stream.hpp"

namespace reformer::host {

namespace {

// Magnitude below which a flow counts as small, for scaling.
constexpr double kTypicalFlow = 1.0;  // kmol/h, against feeds of hundreds

}  // namespace

double streamEnthalpy(const Network& network, const double* x, const Stream& s) {
  const double T = x[s.temperature];
  double h = 0;
  for (int i = 0; i < kSpecies; ++i) h += x[s.flow(i)] * network.thermo->enthalpy(i, T);
  return h;
}

void totalRowEntries(Entries& e, int row, const Stream& s) {
  e.add(row, s.total, 1.0);
  for (int i = 0; i < kSpecies; ++i) e.add(row, s.flow(i), -1.0);
}

double totalRowResidual(const double* x, const Stream& s) {
  double total = 0;
  for (int i = 0; i < kSpecies; ++i) total += x[s.flow(i)];
  return x[s.total] - total;
}

void initialiseTotal(double* x, const Stream& s) {
  double total = 0;
  for (int i = 0; i < kSpecies; ++i) total += x[s.flow(i)];
  x[s.total] = total;
}

std::vector<int64_t> flowsThenTotals(std::initializer_list<Stream> streams) {
  std::vector<int64_t> v;
  for (const Stream& s : streams)
    for (int i = 0; i < kSpecies; ++i) v.push_back(s.flow(i));
  for (const Stream& s : streams) v.push_back(s.total);
  return v;
}

Stream addStream(Model& model, const std::string& name, const std::vector<double>& flows,
                 double temperature, double pressure) {
  Stream s;
  double total = 0;
  for (double f : flows) total += f;
  (void)total;
  // Read before the first add, so it is the position of species 0. Any variable added inside the
  // loop would shift the later species away from flows + i.
  s.flows = model.size();
  for (int i = 0; i < kSpecies; ++i)
    model.add(name + ".F[" + std::to_string(i + 1) + "]", flows[static_cast<std::size_t>(i)],
              kTypicalFlow, Bound::NonNegative);
  // Starts at the sum of the start flows, so the total's row is satisfied from the outset.
  s.total = model.add(name + ".Ftotal", total, 1.0, Bound::Positive);
  s.temperature = model.add(name + ".T", temperature, 100.0, Bound::Positive);
  s.pressure = model.add(name + ".P", pressure, 1.0, Bound::Positive);
  return s;
}

}  // namespace reformer::host
