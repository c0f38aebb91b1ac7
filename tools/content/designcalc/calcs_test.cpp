// The design calculations against the worked examples of their sources.
#include <gtest/gtest.h>

#include <map>

#include "tools/content/designcalc/calcs.h"

namespace {

const designcalc::Calculation& Find(const std::string& program) {
  static const std::vector<designcalc::Calculation> all = designcalc::Calculations();
  for (const auto& c : all)
    if (c.program == program) return c;
  throw std::runtime_error("no calculation " + program);
}

std::vector<designcalc::Result> Compute(const std::string& program, std::vector<double> values) {
  return Find(program).compute(values);
}

}  // namespace

// The inputs are each calculation's worked example (its defaults in
// calcs.h). The expected figures are worked out by hand below, rounded to
// the figures written; the tolerance is half a unit of the last figure, so
// that a wrong constant or a textbook approximation in place of the formula
// (16670/n for 10^6/(60n), 57.3(dd2-dd1)/a for the wrap angle, pi = 3.14)
// fails.
TEST(DesignCalc, WorkedExamples) {
  struct Case {
    const char* program;
    std::vector<double> inputs;
    size_t result;
    double expected;
    double tolerance;
  } cases[] = {
      // lsjs, M10 coarse: d = 10, P = 1.5, d1 = 8.376, F0 = 15000 N.
      // d3 = d - (17*sqrt(3)/24) P = 10 - 1.22687 * 1.5 = 8.1597 mm
      // (the thread tables give d3 = 8.160 mm for M10).
      {"lsjs", {10, 1.5, 8.376, 15000}, 0, 8.160, 0.0005},
      // As = pi/4 ((d2 + d3)/2)^2, (d2 + d3)/2 = d - (13*sqrt(3)/24) P
      //    = 10 - 0.93819 * 1.5 = 8.5927; 0.785398 * 73.835 = 57.99 mm^2
      // (58.0 mm^2 in the strength tables for M10).
      {"lsjs", {10, 1.5, 8.376, 15000}, 1, 57.99, 0.005},
      // sigma_ca = 1.3 F0 / (pi d1^2 / 4) = 19500 / (0.785398 * 70.1574)
      //          = 19500 / 55.1015 = 353.9 MPa
      {"lsjs", {10, 1.5, 8.376, 15000}, 2, 353.9, 0.05},
      // zcsm: C = 14000 N, P = 2000 N, n = 1450 r/min, ball bearing (3).
      // L10 = (C/P)^3 = 7^3 = 343 (10^6 r)
      {"zcsm", {14000, 2000, 1450, 3}, 0, 343, 0.0005},
      // L10h = 10^6 / (60 n) L10 = 343 000 000 / 87 000 = 3942.5 h
      {"zcsm", {14000, 2000, 1450, 3}, 1, 3942.5, 0.05},
      // clsj: m = 3, z1 = 24, z2 = 72, ha* = 1, c* = 0.25; exact figures.
      {"clsj", {3, 24, 72, 1, 0.25}, 0, 72, 1e-9},    // d1 = m z1
      {"clsj", {3, 24, 72, 1, 0.25}, 1, 216, 1e-9},   // d2 = m z2
      {"clsj", {3, 24, 72, 1, 0.25}, 2, 78, 1e-9},    // da1 = m (z1 + 2 ha*) = 3 * 26
      {"clsj", {3, 24, 72, 1, 0.25}, 3, 64.5, 1e-9},  // df1 = m (z1 - 2 ha* - 2 c*) = 3 * 21.5
      {"clsj", {3, 24, 72, 1, 0.25}, 4, 144, 1e-9},   // a = m (z1 + z2) / 2 = 3 * 96 / 2
      {"clsj", {3, 24, 72, 1, 0.25}, 5, 3, 1e-9},     // i = z2 / z1
      // dcsj: dd1 = 125, dd2 = 355, n1 = 1440 r/min, a = 500 mm, P = 7.5 kW.
      // v = pi dd1 n1 / 60000 = pi * 180000 / 60000 = 3 pi = 9.425 m/s
      {"dcsj", {125, 355, 1440, 500, 7.5}, 0, 9.425, 0.0005},
      // Ld = 2a + pi (dd1 + dd2)/2 + (dd2 - dd1)^2 / (4a)
      //    = 1000 + 240 pi + 230^2 / 2000 = 1000 + 753.98 + 26.45 = 1780.4 mm
      {"dcsj", {125, 355, 1440, 500, 7.5}, 1, 1780.4, 0.05},
      // alpha1 = 180 - 2 arcsin((dd2 - dd1) / (2a)) = 180 - 2 arcsin(0.23)
      //        = 180 - 2 * 13.2971 = 153.406 degrees
      {"dcsj", {125, 355, 1440, 500, 7.5}, 2, 153.406, 0.0005},
      // Fe = 1000 P / v = 7500 / 9.42478 = 795.8 N
      {"dcsj", {125, 355, 1440, 500, 7.5}, 3, 795.8, 0.05},
      // lszsj: Ks = 1.2, FR = 10000 N, f = 0.15, z = 4, i = 1, d1 = 13.835 (M16).
      // F0 = Ks FR / (f z i) = 12000 / 0.6 = 20000 N
      {"lszsj", {1.2, 10000, 0.15, 4, 1, 13.835}, 0, 20000, 1e-9},
      // sigma_ca = 1.3 F0 / (pi d1^2 / 4) = 26000 / (0.785398 * 191.407)
      //          = 26000 / 150.331 = 172.95 MPa
      {"lszsj", {1.2, 10000, 0.15, 4, 1, 13.835}, 1, 172.95, 0.005},
  };
  for (const Case& c : cases) {
    const auto r = Compute(c.program, c.inputs);
    ASSERT_LT(c.result, r.size()) << c.program;
    EXPECT_NEAR(r[c.result].value, c.expected, c.tolerance) << c.program << " result " << c.result;
  }
}

TEST(DesignCalc, DefaultsAreTheWorkedExamplesAndEveryProgramIsThere) {
  // The worked examples' inputs, as the cases above use them.
  const std::map<std::string, std::vector<double>> examples = {
      {"lsjs", {10, 1.5, 8.376, 15000}},        {"zcsm", {14000, 2000, 1450, 3}},
      {"clsj", {3, 24, 72, 1, 0.25}},           {"dcsj", {125, 355, 1440, 500, 7.5}},
      {"lszsj", {1.2, 10000, 0.15, 4, 1, 13.835}},
  };
  for (const char* p : {"lsjs", "zcsm", "clsj", "dcsj", "lszsj"}) {
    const auto& c = Find(p);
    std::vector<double> defaults;
    for (const auto& in : c.inputs) defaults.push_back(in.value);
    EXPECT_EQ(defaults, examples.at(p)) << p;
    for (const auto& r : c.compute(defaults)) EXPECT_TRUE(std::isfinite(r.value)) << p << " " << r.label;
  }
  EXPECT_NEAR(Compute("zcsm", {14000, 2000, 1450, 3})[0].value, Compute("zcsm", {28000, 4000, 1450, 3})[0].value, 1e-9);
}
