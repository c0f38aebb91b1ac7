// The catalogue tree at start: five books of 20,000 rows each (100,000
// nodes) built from their tables into the node store and the tree's model,
// as the main window does, against reading the same tables alone (every
// row's four fields through a table cursor). Prints both times and their
// ratio.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>

#include "brevar/browser/catalog.h"
#include "platform/paradox/paradox.h"
#include "brevar/browser/tables.h"
#include "platform/text/text.h"
#include "brevar/browser/treemodel.h"
#include "platform/testsupport/temp_folder.h"
#include "bench/common/paired.h"

namespace fs = std::filesystem;

namespace {

constexpr int kBooks = 5;
constexpr int kRowsPerBook = 20000;
fs::path dbFolder;

// A book of 20 chapters, each of 20 sections holding 49 topics
// (20 + 400 + 19,580 = 20,000 rows), written in CID order.
void MakeTables() {
  // Removed with everything in it when the program ends.
  static const testsupport::TempFolder folder("catalogue_bench");
  dbFolder = folder.path();
  // The tables of the setup need not survive a power cut.
  paradox::Engine engine;
  engine.SetSyncWrites(false);
  auto put = [](paradox::Table& t, const std::string& cid, const std::string& parent,
                const std::string& name, const char* frame) {
    t.Append();
    t.FieldByName("CID").SetString(cid);
    t.FieldByName("ParentID").SetString(parent);
    t.FieldByName("CName").SetString(name);
    t.FieldByName("CFrame").SetString(frame);
    t.Post();
  };
  paradox::Table::Create(engine, dbFolder, "vtree.DB", catalog::CatalogueFields(false, false));
  paradox::Table top(engine);
  top.Open(dbFolder, "vtree.DB");
  for (int b = 1; b <= kBooks; ++b) {
    const std::string key = std::to_string(b);
    put(top, key, "0", text::G("手册第") + key + text::G("卷"), "0");
    paradox::Table::Create(engine, dbFolder, "vt" + key + ".db", catalog::CatalogueFields(false, false));
    paradox::Table t(engine);
    t.Open(dbFolder, "vt" + key + ".db");
    t.BeginBatch();
    int rows = 0;
    for (int c = 10; c < 30 && rows < kRowsPerBook; ++c) {
      const std::string ch = key + std::to_string(c);
      put(t, ch, "0", text::G("第") + std::to_string(c - 9) + text::G("章"), "");
      ++rows;
      for (int s = 10; s < 30; ++s) {
        const std::string sec = ch + std::to_string(s);
        put(t, sec, ch, text::G("节 ") + sec, "");
        ++rows;
        for (int k = 10; k < 59; ++k) {
          put(t, sec + std::to_string(k), sec, text::G("螺纹连接的防松 ") + sec, "1");
          ++rows;
        }
      }
    }
    t.CommitBatch();
    t.Close();
  }
  top.Close();
}

// The tree as the main window builds it at start; returns the node count.
std::size_t BuildTreeModel() {
  catalog::NodeStore store;
  CatalogueTreeModel model(store);
  paradox::Table TreeM;
  paradox::Query Query1;
  model.beginReset();
  catalog::BuildCatalogueTree(store, dbFolder, TreeM, Query1);
  model.endReset();
  benchmark::DoNotOptimize(model.rowCount());
  return store.size();
}

// Every row's four fields of the same tables through a table cursor;
// returns the row count.
std::size_t PlainRead() {
  std::size_t rows = 0;
  for (const char* name : {"vtree.DB", "vt1.db", "vt2.db", "vt3.db", "vt4.db", "vt5.db"}) {
    paradox::Table t;
    t.Open(dbFolder, name);
    const int p = t.FindField("ParentID"), c = t.FindField("CID"), n = t.FindField("CName"),
              f = t.FindField("CFrame");
    for (t.First(); !t.Eof(); t.Next()) {
      std::string a = t.Fields(p).AsString(), b = t.Fields(c).AsString(), d = t.Fields(n).AsString(),
                  e = t.Fields(f).AsString();
      benchmark::DoNotOptimize(a);
      benchmark::DoNotOptimize(b);
      benchmark::DoNotOptimize(d);
      benchmark::DoNotOptimize(e);
      ++rows;
    }
  }
  return rows;
}

void BM_BuildTreeModel(benchmark::State& state) {
  std::size_t nodes = 0;
  for (auto _ : state) nodes = BuildTreeModel();
  state.counters["nodes"] = static_cast<double>(nodes);
}

void BM_PlainRead(benchmark::State& state) {
  std::size_t rows = 0;
  for (auto _ : state) rows = PlainRead();
  state.counters["rows"] = static_cast<double>(rows);
}

// The ratio is also taken from pairs: one build and one plain read right
// after each other, many times.
bench::PairedFigures PairedRatio(int pairs) {
  return bench::Paired(pairs, [] { BuildTreeModel(); }, [] { PlainRead(); });
}

// The five book queries alone (the statement the tree builder runs, every
// row's four fields read), to show what the ordering costs by itself.
void BM_QueriesOnly(benchmark::State& state) {
  for (auto _ : state) {
    paradox::Query q;
    q.SetDatabase(dbFolder);
    for (int b = 1; b <= kBooks; ++b) {
      q.SetSql(catalog::BookQuery(std::to_string(b)));
      q.Open();
      for (q.First(); !q.Eof(); q.Next()) {
        std::string a = q.Fields(0).AsString(), b2 = q.Fields(1).AsString(), d = q.Fields(2).AsString(),
                    e = q.Fields(3).AsString();
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(b2);
        benchmark::DoNotOptimize(d);
        benchmark::DoNotOptimize(e);
      }
      q.Close();
    }
  }
}
BENCHMARK(BM_QueriesOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildTreeModel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond);

// Remembers the mean real time of each benchmark to print their ratio.
class TimeReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> ms, cpu;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration) {
        ms[r.benchmark_name()] = r.GetAdjustedRealTime();  // in the benchmark's unit
        cpu[r.benchmark_name()] = r.GetAdjustedCPUTime();
      }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  MakeTables();
  TimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double build = reporter.ms["BM_BuildTreeModel"], read = reporter.ms["BM_PlainRead"];
  const double buildCpu = reporter.cpu["BM_BuildTreeModel"], readCpu = reporter.cpu["BM_PlainRead"];
  const double query = reporter.ms["BM_QueriesOnly"], queryCpu = reporter.cpu["BM_QueriesOnly"];
  if (build > 0 && read > 0) {
    std::printf("tree of %d nodes: build %.1f ms, plain read %.1f ms, ratio %.2f (target: <= 500 ms and <= 2.00)\n",
                kBooks * kRowsPerBook + kBooks, build, read, build / read);
    std::printf("cpu time: build %.1f ms, plain read %.1f ms, ratio %.2f\n", buildCpu, readCpu,
                buildCpu / readCpu);
    if (query > 0)
      std::printf("of which the five ordered book queries alone: %.1f ms (cpu %.1f ms), %.2f x the plain read\n",
                  query, queryCpu, query / read);
    constexpr int kPairs = 31;
    const bench::PairedFigures p = PairedRatio(kPairs);
    std::printf("%d pairs, each a build then a plain read: medians build %.1f ms, plain read %.1f ms; "
                "median ratio %.2f (target: <= 2.00)\n",
                kPairs, p.first, p.second, p.ratio);
  }
  benchmark::Shutdown();
  return 0;
}
