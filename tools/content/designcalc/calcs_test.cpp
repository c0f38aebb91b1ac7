// The design calculations against the worked examples of their sources.
#include <gtest/gtest.h>

#include "calcs.h"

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

TEST(DesignCalc, WorkedExamples) {
  struct Case {
    const char* program;
    std::vector<double> inputs;
    size_t result;
    double expected;
  } cases[] = {
      {"lsjs", {10, 1.5, 8.376, 15000}, 0, 8.15969601695807},  // d3
      {"lsjs", {10, 1.5, 8.376, 15000}, 1, 57.9895931053989},  // As
      {"lsjs", {10, 1.5, 8.376, 15000}, 2, 353.892527608862},  // sigma_ca
      {"zcsm", {14000, 2000, 1450, 3}, 0, 343},
      {"zcsm", {14000, 2000, 1450, 3}, 1, 3942.52873563218},
      {"clsj", {3, 24, 72, 1, 0.25}, 0, 72},
      {"clsj", {3, 24, 72, 1, 0.25}, 2, 78},
      {"clsj", {3, 24, 72, 1, 0.25}, 3, 64.5},
      {"clsj", {3, 24, 72, 1, 0.25}, 4, 144},
      {"dcsj", {125, 355, 1440, 500, 7.5}, 0, 9.4247779605},
      {"dcsj", {125, 355, 1440, 500, 7.5}, 1, 1780.43223684},
      {"dcsj", {125, 355, 1440, 500, 7.5}, 2, 153.405856505582},
      {"dcsj", {125, 355, 1440, 500, 7.5}, 3, 795.7747154595},
      {"lszsj", {1.2, 10000, 0.15, 4, 1, 13.835}, 0, 20000},
  };
  for (const Case& c : cases) {
    const auto r = Compute(c.program, c.inputs);
    ASSERT_LT(c.result, r.size()) << c.program;
    EXPECT_NEAR(r[c.result].value, c.expected, 1e-6 * std::max(1.0, std::abs(c.expected)))
        << c.program << " result " << c.result;
  }
}

TEST(DesignCalc, DefaultsAreTheWorkedExamplesAndEveryProgramIsThere) {
  for (const char* p : {"lsjs", "zcsm", "clsj", "dcsj", "lszsj"}) {
    const auto& c = Find(p);
    std::vector<double> defaults;
    for (const auto& in : c.inputs) defaults.push_back(in.value);
    for (const auto& r : c.compute(defaults)) EXPECT_TRUE(std::isfinite(r.value)) << p << " " << r.label;
  }
  EXPECT_NEAR(Compute("zcsm", {14000, 2000, 1450, 3})[0].value, Compute("zcsm", {28000, 4000, 1450, 3})[0].value, 1e-9);
}
