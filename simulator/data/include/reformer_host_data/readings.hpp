// How the host reads the eight calculators: which host quantity goes to each
// local input position, which variable each owned residual defines, and the
// component map from the 49 species onto NETCALC's 63 components.
//
// Local positions are the calculator's own, counted from 1 (x(k), f(k)).
#pragma once

#include <string>
#include <vector>

#include "reformer_host_data/case.hpp"

namespace reformer::host::data {

enum class Calculator { LTENDC, NETCALC, ISOMCALC, OCTCALC, REACT_AC, REACT_BC, REACT_CC, TST };
const char* calculatorName(Calculator c);  // the exported routine's name

// Host streams that calculators read.
enum class Stream {
  Reformate,     // separator liquid (NETCALC stream 1)
  NetGas,        // separator gas less the recycle (NETCALC stream 2)
  R3Inlet,
  R3Outlet,
  HeaterInlet,   // of the heater given by the row's index (0 charge, 1, 2 interheaters)
  HeaterOutlet,
};

enum class Quantity {
  MolarFlow,         // kmol/h
  MassFlow,          // kg/h
  Temperature,       // K
  MeanHeatCapacity,  // kJ/(kg K): enthalpy rise / (mass flow x (T out - T in)); its limit at no rise
  ComponentFraction, // mole fraction of NETCALC component `index` (1..63): see netcalcComponents()
};

enum class From {
  Fixed,   // `value`, case data, never perturbed and never differenced
  Result,  // the variable defined by `calculator`'s residual, at its local x(position)
  Host,    // a host quantity: `stream`, `quantity`, `index`, times `scale`
};

struct GatherRow {
  int local = 0;  // local x position
  From from = From::Fixed;
  double value = 0;                      // Fixed
  Calculator calculator = Calculator::LTENDC;  // Result
  int position = 0;                      // Result: local x position in `calculator`
  Stream stream = Stream::Reformate;     // Host
  Quantity quantity = Quantity::MolarFlow;
  int index = 0;                         // Host: component number, or heater number
  double scale = 1;                      // Host: local value = scale x host quantity
};

// An owned equation: residual f(residual) defines local variable x(local).
// Only the residuals the model writes are listed (REACT_AC's f(113..138) and a
// skipped TST f(13) never are).
struct ResultRow {
  int residual = 0;
  int local = 0;
  std::string name;  // "REACT_AC y(54)", "TST wall temperature", ...
  bool nonNegative = false;  // a quantity that only exists at or above 0 (a logarithm's argument)
};

struct CalculatorLayout {
  Calculator calculator;
  int inputLength = 0;     // length of x the model reads (highest local position)
  int residualLength = 0;  // length of f it may write
  std::vector<GatherRow> inputs;   // every local input that is not one of its own results
  std::vector<ResultRow> results;
};

// heater: 0 charge heater, 1 first interheater, 2 second interheater (TST only).
CalculatorLayout layout(Calculator c, const Case& k, int heater = 0);

// The results the host reads by name, as local x positions of the layouts:
// what the summary reports, the optimiser constrains and the estimator tunes.
inline constexpr int kTstDuty = 7;              // TST x(7): the heater's duty, W
inline constexpr int kTstWallTemperature = 42;  // TST x(42): the peak tube wall temperature, K
inline constexpr int kOctcalcC5plusRon = 192;   // OCTCALC x(192): RON of the C5+
inline constexpr int kOctcalcC5plusMon = 195;   // OCTCALC x(195): MON of the C5+
// REACT_AC x(254 + e): the log rate factor of reaction entry e (1..kReactionEntries).
constexpr int reactAcLogFactor(int entry) { return 254 + entry; }
// REACT_BC x(182 + e): the second factor of reaction entry e.
constexpr int reactBcSecondFactor(int entry) { return 182 + entry; }

// NETCALC's component list as the host maps species onto it.
enum class Share {
  One,        // the whole species
  IsoButane, NormalButane,    // from ISOMCALC x(18): iso share of the butanes, percent
  IsoPentane, NormalPentane,  // from ISOMCALC x(19)
  Ethylbenzene, ParaXylene, MetaXylene, OrthoXylene,  // from ISOMCALC x(20), x(21), x(35)
};
struct ComponentSource {
  int species = 0;  // 1..49
  Share share = Share::One;
};
struct Component {
  int number = 0;  // 1..63
  std::string role;
  double molecularWeight = 0;  // NETCALC's own table
  double gravity = 0;          // NETCALC's default specific gravity
  std::vector<ComponentSource> sources;  // empty: the component is always zero
};
const std::vector<Component>& netcalcComponents();

// The share (0..1) of species flow that goes to a component, from the three
// ISOMCALC percentages: x(18) and x(19) (butanes, pentanes) and x(20), x(21),
// x(35) (C8 aromatics). `isom` holds ISOMCALC's local x(1..35), isom[k - 1] = x(k).
double shareValue(Share s, const double* isom);

// Liquid volume of the feed in m3/h by NETCALC's molecular weights and
// gravities, the volume basis of NETCALC x(142). The feed's butanes and
// pentanes are split by the case's feed isomer shares.
double feedLiquidVolume(const Case& c);

}  // namespace reformer::host::data
