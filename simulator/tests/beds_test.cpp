// The beds: the Radau table, the bed's text, and collocation with one point
// per element as the tanks it then is.
#include "host/model_library.hpp"
#include "plant/collocation.hpp"
#include "plant/flowsheet.hpp"
#include "solve/start.hpp"

#include <reformer_host_data/case.hpp>
#include <reformer_host_data/json_fields.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace reformer::host {
namespace {

// Points in (0, 1] ascending with the last at 1; a integrates every
// polynomial of degree below K exactly from 0 to each point; d is its
// inverse. Two points against their closed form.
TEST(Radau, PointsIntegrateTheirPolynomialsAndDInvertsA) {
  for (int K = 1; K <= kMaxCollocationPoints; ++K) {
    SCOPED_TRACE(K);
    const Radau& r = radau(K);
    ASSERT_EQ(r.points(), K);
    EXPECT_EQ(r.c.back(), 1.0);
    for (int k = 0; k < K; ++k) {
      EXPECT_GT(r.c[k], k == 0 ? 0.0 : r.c[k - 1]);
      for (int m = 0; m < K; ++m) {
        double sum = 0;
        for (int j = 0; j < K; ++j) sum += r.a[k][j] * std::pow(r.c[j], m);
        EXPECT_NEAR(sum, std::pow(r.c[k], m + 1) / (m + 1), 1e-14) << "k " << k << ", degree " << m;
        double product = 0;
        for (int j = 0; j < K; ++j) product += r.d[k][j] * r.a[j][m];
        EXPECT_NEAR(product, k == m ? 1.0 : 0.0, 1e-12) << "(d a)[" << k << "][" << m << "]";
      }
    }
  }
  EXPECT_EQ(radau(1).a[0][0], 1.0);
  const Radau& two = radau(2);
  EXPECT_DOUBLE_EQ(two.c[0], 1.0 / 3);
  const double a[2][2] = {{5.0 / 12, -1.0 / 12}, {3.0 / 4, 1.0 / 4}};
  for (int k = 0; k < 2; ++k)
    for (int j = 0; j < 2; ++j) EXPECT_DOUBLE_EQ(two.a[k][j], a[k][j]);
  EXPECT_THROW(radau(0), std::invalid_argument);
  EXPECT_THROW(radau(kMaxCollocationPoints + 1), std::invalid_argument);
}

TEST(Radau, GradedElementsShareTheCatalystInTheirRatio) {
  const std::vector<double> equal = elementSizes(7500, 3, 1);
  for (double h : equal) EXPECT_EQ(h, 7500.0 / 3);
  const std::vector<double> graded = elementSizes(7500, 3, 4);
  EXPECT_DOUBLE_EQ(graded[0] + graded[1] + graded[2], 7500);
  EXPECT_DOUBLE_EQ(graded[1] / graded[0], 4);
  EXPECT_DOUBLE_EQ(graded[2] / graded[1], 4);
}

TEST(Bed, TextReadsBackEqual) {
  using K = data::Bed::Kind;
  struct Row {
    std::string text;
    data::Bed bed;
  };
  const Row rows[] = {{"tanks:10", {.kind = K::Tanks, .tanks = 10}},
                      {"collocation:3x3", {.kind = K::Collocation, .elements = 3, .points = 3}},
                      {"collocation:2x5:6", {.kind = K::Collocation, .elements = 2, .points = 5, .grading = 6}},
                      {"collocation:8x3:1.5", {.kind = K::Collocation, .elements = 8, .points = 3, .grading = 1.5}}};
  for (const Row& r : rows) {
    const data::Bed bed = data::parseBed(r.text);
    EXPECT_EQ(bed.kind, r.bed.kind) << r.text;
    EXPECT_EQ(bed.pointsPerReactor(), r.bed.pointsPerReactor()) << r.text;
    if (bed.kind == K::Collocation) {
      EXPECT_EQ(bed.elements, r.bed.elements) << r.text;
      EXPECT_EQ(bed.grading, r.bed.grading) << r.text;
    }
    EXPECT_EQ(data::bedText(bed), r.text);
  }
  for (const char* bad : {"", "tanks", "tanks:0", "tanks:x", "collocation:3", "collocation:x3", "collocation:3x",
                          "collocation:3x3:", "collocation:3x3:-1", "collocation:3x3:inf", "plug:3x3"})
    EXPECT_THROW(data::parseBed(bad), json::InputError) << bad;
}

// Collocation with one point per element is backward Euler: the tanks, to
// the last bit, on the whole solved flowsheet.
TEST(Bed, OnePointPerElementIsTheTanks) {
  std::vector<double> solutions[2];
  const data::Bed beds[2] = {data::parseBed("tanks:2"), data::parseBed("collocation:2x1")};
  for (int b = 0; b < 2; ++b) {
    Flowsheet sheet(data::builtinCase(), beds[b], modelLibrary());
    ASSERT_TRUE(solveFlowsheet(sheet, RunOptions{}).solve.converged) << data::bedText(beds[b]);
    solutions[b] = sheet.model().x();
  }
  ASSERT_EQ(solutions[0].size(), solutions[1].size());
  EXPECT_EQ(std::memcmp(solutions[0].data(), solutions[1].data(), solutions[0].size() * sizeof(double)), 0);
}

}  // namespace
}  // namespace reformer::host
