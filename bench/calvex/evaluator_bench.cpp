// Prepares and computes the sample library's formulas with their worked
// examples' values, as the calculator does for a formula chosen and then
// computed (PrepareFormula, values typed, RunFormula), and parses and
// evaluates the same expressions with muparser in the same run. Prints both
// rates and their ratio.
#include <benchmark/benchmark.h>
#include <muParser.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>

#include "calvex/core/evaluator.h"
#include "platform/files/files.h"
#include "platform/text/csv.h"
#include "platform/text/text.h"

namespace {

using namespace calvex;

class Screen : public FormulaScreen {
 public:
  std::string formula, result;
  std::string cells[2][kGridRows];
  std::string FormulaCell() const override { return formula; }
  void SetFormulaCell(const std::string& t) override { formula = t; }
  std::string VariableCell(int c, int r) const override { return cells[c][r]; }
  void SetVariableCell(int c, int r, const std::string& t) override { cells[c][r] = t; }
  std::string ResultField() const override { return result; }
  void SetResultField(const std::string& t) override { result = t; }
};

constexpr double kDeg = 3.14159265358979323846 / 180;
double Sqr(double x) { return x * x; }
double DSin(double x) { return std::sin(x * kDeg); }
double DCos(double x) { return std::cos(x * kDeg); }
double DTan(double x) { return std::tan(x * kDeg); }
double DCot(double x) { return 1 / std::tan(x * kDeg); }
double DAsin(double x) { return std::asin(x) / kDeg; }
double DAcos(double x) { return std::acos(x) / kDeg; }
double DAtan(double x) { return std::atan(x) / kDeg; }
double DAcot(double x) { return std::atan(1 / x) / kDeg; }

struct Item {
  std::string formula;              // GBK, with its result prefix
  std::vector<std::string> values;  // typed values, in the order listed
  std::string muExpr;               // the same expression for muparser
  std::vector<double> muValues;
  double expected = 0;
};

std::vector<Item> items;

// The expression in muparser's syntax, from our tokens: names become v0,
// v1, ...; degree functions and sqr are muparser functions defined below.
std::string ToMuparser(const std::vector<gsnode>& tokens, const std::vector<std::string>& names) {
  std::string out;
  for (const gsnode& t : tokens) {
    switch (t.code) {
      case kName:
        for (std::size_t k = 0; k < names.size(); ++k)
          if (names[k] == t.text) out += "v" + std::to_string(k);
        break;
      case kOpen: out += "("; break;
      case kClose: out += ")"; break;
      case kUnaryPlus: break;
      case kUnaryMinus: out += "-"; break;
      case kSin: out += "dsin"; break;
      case kCos: out += "dcos"; break;
      case kTan: out += "dtan"; break;
      case kCot: out += "dcot"; break;
      case kArcsin: out += "dasin"; break;
      case kArccos: out += "dacos"; break;
      case kArctan: out += "datan"; break;
      case kArccot: out += "dacot"; break;
      case kLn: out += "ln"; break;
      default: out += t.text;
    }
  }
  return out;
}

void SetUpParser(mu::Parser& p) {
  p.DefineFun("sqr", Sqr);
  p.DefineFun("dsin", DSin);
  p.DefineFun("dcos", DCos);
  p.DefineFun("dtan", DTan);
  p.DefineFun("dcot", DCot);
  p.DefineFun("dasin", DAsin);
  p.DefineFun("dacos", DAcos);
  p.DefineFun("datan", DAtan);
  p.DefineFun("dacot", DAcot);
}

// Reads the library and keeps the formulas that both evaluators compute to
// the same value (muparser's "^" groups from the right and its unary minus
// is weaker than "^", so a few formulas differ in meaning).
int LoadItems() {
  auto rows = text::ParseCsv(files::ReadFile(std::string(CALVEX_SAMPLE_DIR) + "/formulas.csv"));
  int skipped = 0;
  for (std::size_t r = 1; r < rows.size(); ++r) {
    if (rows[r].size() < 5 || rows[r][2].empty()) continue;
    std::map<std::string, std::string> example;
    std::string_view ex = rows[r][4];
    while (!ex.empty()) {
      std::size_t semi = ex.find(';');
      std::string_view pair = ex.substr(0, semi);
      std::size_t eq = pair.find('=');
      example[text::G(pair.substr(0, eq))] = std::string(pair.substr(eq + 1));
      ex = semi == std::string_view::npos ? std::string_view() : ex.substr(semi + 1);
    }
    Item it;
    it.formula = text::G(rows[r][2]);
    auto tokens = Tokenize(SplitResultPrefix(it.formula).second);
    auto names = ListNames(tokens);
    for (const std::string& n : names) {
      it.values.push_back(example[n]);
      it.muValues.push_back(ToNumber(example[n]));
    }
    it.muExpr = ToMuparser(tokens, names);
    Screen s;
    Evaluator ev;
    ev.PrepareFormula(s, it.formula);
    for (std::size_t k = 0; k < it.values.size(); ++k) s.cells[1][k + 1] = it.values[k];
    ev.BindVariables(s);
    Outcome ours = Compute(ev.tokens, true);
    try {
      mu::Parser p;
      SetUpParser(p);
      for (std::size_t k = 0; k < it.muValues.size(); ++k)
        p.DefineVar("v" + std::to_string(k), &it.muValues[k]);
      p.SetExpr(it.muExpr);
      double theirs = p.Eval();
      if (ours.kind != Outcome::kValue ||
          std::fabs(theirs - ours.value) > 1e-9 * std::max(1.0, std::fabs(ours.value))) {
        ++skipped;
        continue;
      }
      it.expected = ours.value;
    } catch (const mu::Parser::exception_type&) {
      ++skipped;
      continue;
    }
    items.push_back(std::move(it));
  }
  return skipped;
}

void BM_Calvex(benchmark::State& state) {
  Screen s;
  Evaluator ev;
  for (auto _ : state) {
    for (const Item& it : items) {
      ev.PrepareFormula(s, it.formula);
      for (std::size_t k = 0; k < it.values.size(); ++k) s.cells[1][k + 1] = it.values[k];
      ev.RunFormula(s);
      benchmark::DoNotOptimize(s.result);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * items.size()));
}

void BM_Muparser(benchmark::State& state) {
  // One parser per formula with its variables bound, as a program would
  // keep them; each iteration sets the expression again, so it is parsed
  // and evaluated every time.
  std::vector<std::unique_ptr<mu::Parser>> parsers;
  std::vector<std::vector<double>> values;
  values.reserve(items.size());
  for (const Item& it : items) {
    values.push_back(it.muValues);
    auto p = std::make_unique<mu::Parser>();
    SetUpParser(*p);
    for (std::size_t k = 0; k < values.back().size(); ++k)
      p->DefineVar("v" + std::to_string(k), &values.back()[k]);
    parsers.push_back(std::move(p));
  }
  for (auto _ : state) {
    for (std::size_t i = 0; i < items.size(); ++i) {
      parsers[i]->SetExpr(items[i].muExpr);
      benchmark::DoNotOptimize(parsers[i]->Eval());
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * items.size()));
}

BENCHMARK(BM_Calvex);
BENCHMARK(BM_Muparser);

// Remembers the rates to print their ratio.
class RateReporter : public benchmark::ConsoleReporter {
 public:
  RateReporter() : ConsoleReporter(OO_None) {}
  std::map<std::string, double> rates;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      auto it = r.counters.find("items_per_second");
      if (it != r.counters.end()) rates[r.benchmark_name()] = it->second;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  int skipped = LoadItems();
  std::printf("formulas computed by both: %zu (left out where muparser reads them differently: %d)\n",
              items.size(), skipped);
  benchmark::Initialize(&argc, argv);
  RateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  double ours = reporter.rates["BM_Calvex"], theirs = reporter.rates["BM_Muparser"];
  if (ours > 0 && theirs > 0)
    std::printf("calvex: %.0f formulas/s  muparser: %.0f formulas/s  ratio calvex/muparser: %.2f\n",
                ours, theirs, ours / theirs);
  benchmark::Shutdown();
  return 0;
}
