// Parsing and applying "d>=10 and 名称 like '%螺%'" on a 100,000 x 10 data
// table, against a plain loop that compares the same values by hand; and a
// search pass of the search dialog that finds nothing. The filter's ratio
// to the loop is the median of back-to-back pairs, as this machine's speed
// drifts over seconds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>

#include "platform/dataset/dataset.h"
#include "brevar/query/query.h"
#include "platform/text/text.h"

namespace {

using dataset::FieldType;

// MakeTable fills the shared table once and sets the filter expression and the needle, so it must
// run before anything else here. ApplyFilter and PlainLoop both read that shared state and must
// count the same rows; main checks that they do before any timing. The registered benchmarks run
// next, and then main's own loop times the two counts in pairs.
constexpr int kRows = 100000;
std::unique_ptr<dataset::MemoryTable> table;
std::string expression, needle;

void MakeTable() {
  table = dataset::CreateMemoryTable({{text::G("名称"), FieldType::String, 30},
                                      {"d", FieldType::Float},
                                      {"n", FieldType::Integer},
                                      {"s1", FieldType::String, 20},
                                      {"f1", FieldType::Float},
                                      {"s2", FieldType::String, 20},
                                      {"f2", FieldType::Float},
                                      {"i2", FieldType::Integer},
                                      {"s3", FieldType::String, 40},
                                      {"memo", FieldType::Memo}});
  table->reserve(kRows);
  // The fixed seed gives the same table on every run, so the counts stay the same from run to run.
  std::mt19937 rng(7);
  const std::string kinds[] = {text::G("六角头螺栓"), text::G("平垫圈"), text::G("内六角螺钉"), text::G("圆柱销"),
                               text::G("开口销")};
  for (int i = 0; i < kRows; ++i) {
    std::vector<dataset::Value> row;
    // Name column: one of five kinds, then " M" and a size from 3 to 32. Example: draws of 1 and 9
    // give the second kind followed by " M12".
    row.push_back(kinds[rng() % 5] + " M" + std::to_string(3 + rng() % 30));
    // d runs from 0.00 to 19.99 in steps of 0.01, so the condition d>=10 splits the rows. Example:
    // a draw of 1234 gives 12.34, which passes.
    row.push_back(static_cast<double>(rng() % 2000) / 100.0);
    row.push_back(static_cast<std::int64_t>(rng() % 1000));
    row.push_back(std::string("GB/T ") + std::to_string(rng() % 6000));
    row.push_back(static_cast<double>(rng() % 100000) / 7.0);
    row.push_back(text::G("碳钢"));
    // Rows 0, 13, 26 and so on get a null here and draw no number, which shifts the random stream
    // for every later cell.
    row.push_back(i % 13 == 0 ? dataset::Value{} : dataset::Value{static_cast<double>(rng() % 500) / 3.0});
    row.push_back(static_cast<std::int64_t>(i));
    row.push_back(text::G("表面处理：氧化 等级 8.8"));
    row.push_back(i % 3 == 0 ? dataset::Value{} : dataset::Value{std::string("note")});
    table->appendRow(std::move(row));
  }
  expression = text::G("d>=10 and 名称 like '%螺%'");
  needle = text::G("螺");
}

// The dataset's filter: parsed, then applied to every row.
int ApplyFilter() {
  // The expression is parsed again on every call, so each timing includes parsing as well as
  // applying.
  table->setFilter(expression);
  table->setFiltered(true);
  const int seen = table->rowCount();
  // The filter is switched off before returning, so the table is left unfiltered between calls.
  table->setFiltered(false);
  return seen;
}

// The same condition compared by hand.
int PlainLoop() {
  std::vector<int> visible;
  for (int r = 0; r < table->totalRows(); ++r) {
    // A non-double value in column 1, such as a null, makes get_if return null, and that row is
    // skipped.
    const auto* d = std::get_if<double>(&table->value(r, 1));
    if (!d || *d < 10) continue;
    const auto* name = std::get_if<std::string>(&table->value(r, 0));
    // A plain byte search for the converted needle anywhere in the name, matching what like '%…%'
    // asks for.
    if (name && name->find(needle) != std::string::npos) visible.push_back(r);
  }
  return static_cast<int>(visible.size());
}

bool SearchNothing(const char* what) {
  // A fresh session on each call, so its construction is part of every timed search.
  brevar::query::QuerySession s;
  return s.Search(*table, what).found();
}

void BM_Filter(benchmark::State& state) {
  int seen = 0;
  for (auto _ : state) seen = ApplyFilter();
  state.counters["rows"] = seen;
}
void BM_PlainLoop(benchmark::State& state) {
  int seen = 0;
  for (auto _ : state) seen = PlainLoop();
  state.counters["rows"] = seen;
}
void BM_SearchNoHitText(benchmark::State& state) {
  // Converted once, outside the loop, so the conversion is not timed.
  const std::string t = text::G("不存在");
  for (auto _ : state) benchmark::DoNotOptimize(SearchNothing(t.c_str()));
}
void BM_SearchNoHitDigits(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(SearchNothing("98765.4321"));
}
BENCHMARK(BM_Filter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchNoHitText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchNoHitDigits)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  MakeTable();
  if (ApplyFilter() != PlainLoop()) {
    std::fprintf(stderr, "the filter and the plain loop disagree\n");
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();

  using Clock = std::chrono::steady_clock;
  std::vector<double> filter, loop, ratio;
  // With an odd count of 41, the median is the single middle element, v[20].
  for (int i = 0; i < 41; ++i) {
    const auto t0 = Clock::now();
    benchmark::DoNotOptimize(ApplyFilter());
    const auto t1 = Clock::now();
    benchmark::DoNotOptimize(PlainLoop());
    const auto t2 = Clock::now();
    filter.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    loop.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
    // Each ratio comes from one pair run back to back, so a drift in machine speed affects both of
    // its times alike.
    ratio.push_back(filter.back() / loop.back());
  }
  // Takes its vector by value, so sorting leaves filter, loop and ratio in pair order.
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  std::printf("paired medians over 41 pairs: filter %.2f ms, plain loop %.2f ms, ratio %.2f (target <= 1.5, < 20 ms)\n",
              median(filter), median(loop), median(ratio));
  return 0;
}
