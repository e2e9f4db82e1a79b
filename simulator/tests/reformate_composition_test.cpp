// The reformate by carbon number and family: each C5+ species lands in its
// own carbon number and family, the lights stay out, and the shares add up
// to the whole C5+ mass.
#include "report/results.hpp"

#include <reformer_host_data/network.hpp>

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace reformer::host {
namespace {

std::size_t indexOf(const std::string& name) {
  const data::Network& net = data::network();
  for (std::size_t i = 0; i < net.species.size(); ++i)
    if (net.species[i].name == name) return i;
  ADD_FAILURE() << "no species " << name;
  return 0;
}

TEST(ReformateComposition, EachSpeciesAloneIsAllOfItsCarbonNumberAndFamily) {
  struct Case {
    const char* species;
    int carbon;  // 0: not in the reformate's rows
    char family;
  };
  for (const Case& c : {Case{"C5", 5, 'P'}, Case{"CP", 5, 'N'}, Case{"nP_6", 6, 'P'}, Case{"N5_7", 7, 'N'},
                        Case{"N6_8", 8, 'N'}, Case{"A_9", 9, 'A'}, Case{"A_14", 14, 'A'}, Case{"C4", 0, ' '},
                        Case{"H2", 0, ' '}}) {
    std::vector<double> flows(data::network().species.size(), 0.0);
    flows[indexOf(c.species)] = 3.5;
    const std::vector<CarbonNumberRow> rows = reformateComposition(flows);
    ASSERT_EQ(rows.size(), 10u);
    for (std::size_t r = 0; r < rows.size(); ++r) {
      const CarbonNumberRow& row = rows[r];
      EXPECT_EQ(row.carbon, static_cast<int>(r) + 5);
      const bool here = row.carbon == c.carbon;
      EXPECT_EQ(row.paraffins, here && c.family == 'P' ? 100.0 : 0.0) << c.species << " C" << row.carbon;
      EXPECT_EQ(row.naphthenes, here && c.family == 'N' ? 100.0 : 0.0) << c.species << " C" << row.carbon;
      EXPECT_EQ(row.aromatics, here && c.family == 'A' ? 100.0 : 0.0) << c.species << " C" << row.carbon;
    }
  }
}

// Every species at 1 kmol/h: the families' sums over the carbon numbers are
// their shares of the C5+ mass as the species' kinds give them.
TEST(ReformateComposition, FamiliesSumToTheirShareOfTheC5PlusMass) {
  const data::Network& net = data::network();
  double total = 0, aromatics = 0, naphthenes = 0;
  for (const data::Species& sp : net.species) {
    if (sp.carbon < 5) continue;
    total += sp.molarMass;
    if (sp.kind == data::Kind::Aromatic) aromatics += sp.molarMass;
    if (sp.kind == data::Kind::FiveRing || sp.kind == data::Kind::SixRing || sp.name == "CP")
      naphthenes += sp.molarMass;
  }
  double p = 0, n = 0, a = 0;
  for (const CarbonNumberRow& row : reformateComposition(std::vector<double>(net.species.size(), 1.0))) {
    p += row.paraffins;
    n += row.naphthenes;
    a += row.aromatics;
  }
  EXPECT_NEAR(p + n + a, 100.0, 1e-12);
  EXPECT_NEAR(a, 100.0 * aromatics / total, 1e-12);
  EXPECT_NEAR(n, 100.0 * naphthenes / total, 1e-12);
}

TEST(ReformateComposition, NoC5PlusIsAllZero) {
  for (const CarbonNumberRow& row : reformateComposition(std::vector<double>(data::network().species.size(), 0.0)))
    EXPECT_EQ(row.paraffins + row.naphthenes + row.aromatics, 0.0);
}

}  // namespace
}  // namespace reformer::host
