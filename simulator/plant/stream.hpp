// A material stream as the equations see it, and the one row every block
// that defines a stream's flows writes: its total.
#pragma once

#include "chemistry.hpp"
#include "equations/block.hpp"

#include <initializer_list>
#include <string>
#include <vector>

namespace reformer::host {

// A material stream: 49 contiguous species flows (kmol/h), their total,
// temperature (K) and pressure (bar), as positions in the model's vector.
struct Stream {
  int64_t flows = -1, total = -1, temperature = -1, pressure = -1;
  int64_t flow(int i) const { return flows + i; }
};

// Adds a stream's variables with start values; flows is kSpecies long.
Stream addStream(Model& model, const std::string& name, const std::vector<double>& flows,
                 double temperature, double pressure);

// Sum over species of F_i h_i(T) in kJ/h.
double streamEnthalpy(const Network& network, const double* x, const Stream& s);

// The row F_total - sum_i F_i = 0 of a stream, as the blocks that define a
// stream's flows all write it: entries (total, then the flows), residual,
// and its start value.
void totalRowEntries(Entries& e, int row, const Stream& s);
double totalRowResidual(const double* x, const Stream& s);
void initialiseTotal(double* x, const Stream& s);
// The flows of each stream, then the total of each: what such a block defines.
std::vector<int64_t> flowsThenTotals(std::initializer_list<Stream> streams);

}  // namespace reformer::host
