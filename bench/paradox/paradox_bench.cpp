// Reading every row of a 100,000-row table of 10 alpha fields through our
// cursor, and through pxlib's PX_get_record (the raw record) in the same
// run; appending 100,000 rows. Rates and ratios are printed after the table.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>

extern "C" {
#include <paradox.h>  // pxlib
}

#include "platform/paradox/paradox.h"
#include "platform/testsupport/temp_folder.h"

namespace {

namespace fs = std::filesystem;
constexpr int kRows = 100000;
constexpr int kFields = 10;
fs::path g_folder;

// Every field is Alpha of width 20. The same width is written out as the record stride in
// BM_PxlibGetRecordAndFields and in the table printout in main, so a change here must be made
// there too.
std::vector<paradox::FieldDef> Defs() {
  std::vector<paradox::FieldDef> defs;
  for (int f = 0; f < kFields; ++f) defs.push_back({"F" + std::to_string(f), paradox::FieldType::Alpha, 20});
  return defs;
}

// Builds the text of one cell, for example Cell(12, 3) = "r12f3-abc". The longest value,
// "r99999f9-abc", is 12 characters, so it fits the 20-byte fields.
std::string Cell(int r, int f) { return "r" + std::to_string(r) + "f" + std::to_string(f) + "-abc"; }

// Appends and posts one row at a time and never opens or commits a batch itself. Each caller
// decides that, along with the engine it passes.
void Fill(paradox::Table& t, int rows) {
  for (int r = 0; r < rows; ++r) {
    t.Append();
    for (int f = 0; f < kFields; ++f) t.Fields(f).SetString(Cell(r, f));
    t.Post();
  }
}

void BM_OursReadAll(benchmark::State& state) {
  // Kept across iterations and passed to DoNotOptimize, so the field reads cannot be dropped.
  std::size_t bytes = 0;
  for (auto _ : state) {
    paradox::Table t;
    t.Open(g_folder, "big");
    for (t.First(); !t.Eof(); t.Next())
      for (int f = 0; f < kFields; ++f) bytes += t.Fields(f).AsString().size();
    // The count is checked only after the cursor has reached Eof, so every row is still read
    // before this check.
    if (t.RecordCount() != kRows) state.SkipWithError("wrong row count");
  }
  benchmark::DoNotOptimize(bytes);
  // kIsIterationInvariantRate multiplies kRows by the iteration count and divides by the total
  // time, which gives rows per second for every iteration taken together.
  state.counters["rows_per_s"] = benchmark::Counter(static_cast<double>(kRows), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_PxlibGetRecord(benchmark::State& state) {
  const std::string path = (g_folder / "big.db").string();
  std::size_t sum = 0;
  for (auto _ : state) {
    pxdoc_t* px = PX_new();
    if (PX_open_file(px, path.c_str()) < 0) {
      state.SkipWithError("pxlib cannot open the table");
      break;
    }
    // The row count comes from pxlib's own header and is compared with kRows only after the file
    // is closed.
    const int n = PX_get_num_records(px);
    std::vector<char> buf(PX_get_recordsize(px));
    for (int r = 0; r < n; ++r) {
      // Reading stops at the first zero return, so a short read shows up as fewer rows rather than
      // as an error.
      if (!PX_get_record(px, r, buf.data())) break;
      // Only the first byte of each record is touched. This run therefore times fetching the raw
      // record without decoding any field.
      sum += static_cast<unsigned char>(buf[0]);
    }
    PX_close(px);
    PX_delete(px);
    if (n != kRows) state.SkipWithError("wrong row count");
  }
  benchmark::DoNotOptimize(sum);
  state.counters["rows_per_s"] = benchmark::Counter(static_cast<double>(kRows), benchmark::Counter::kIsIterationInvariantRate);
}

// pxlib's record reader plus its field decoder, the same work as ours.
void BM_PxlibGetRecordAndFields(benchmark::State& state) {
  const std::string path = (g_folder / "big.db").string();
  std::size_t bytes = 0;
  for (auto _ : state) {
    pxdoc_t* px = PX_new();
    if (PX_open_file(px, path.c_str()) < 0) {
      state.SkipWithError("pxlib cannot open the table");
      break;
    }
    const int n = PX_get_num_records(px);
    std::vector<char> buf(PX_get_recordsize(px));
    for (int r = 0; r < n; ++r) {
      if (!PX_get_record(px, r, buf.data())) break;
      for (int f = 0; f < kFields; ++f) {
        char* v = nullptr;
        // The fields lie back to back at 20 bytes each, in the order given by Defs. A value is
        // counted and freed with pxlib's own free only when the call returns a positive result and
        // sets v.
        if (PX_get_data_alpha(px, buf.data() + f * 20, 20, &v) > 0 && v) {
          bytes += std::strlen(v);
          px->free(px, v);
        }
      }
    }
    PX_close(px);
    PX_delete(px);
  }
  benchmark::DoNotOptimize(bytes);
  state.counters["rows_per_s"] = benchmark::Counter(static_cast<double>(kRows), benchmark::Counter::kIsIterationInvariantRate);
}

// 100,000 appends committed together (how a tool fills a new table),
// waited for on disk (the default engine's way).
void BM_Append100kBatch(benchmark::State& state) {
  // The table is created again in each of the fixed 3 iterations, so each timing covers creating
  // the table as well as filling it.
  for (auto _ : state) {
    paradox::Table::Create(g_folder, "append", Defs());
    paradox::Table t;
    t.Open(g_folder, "append");
    t.BeginBatch();
    Fill(t, kRows);
    t.CommitBatch();
  }
  state.counters["rows_per_s"] = benchmark::Counter(static_cast<double>(kRows), benchmark::Counter::kIsIterationInvariantRate);
}

// 100,000 appends, each its own crash-safe commit, without waiting for the
// disk (safe against the death of the process).
void BM_Append100kEachCommitted(benchmark::State& state) {
  // Sync is turned off once for all iterations. The table and its cursor are both bound to this
  // engine.
  paradox::Engine unsynced;
  unsynced.SetSyncWrites(false);
  for (auto _ : state) {
    paradox::Table::Create(unsynced, g_folder, "append", Defs());
    paradox::Table t(unsynced);
    t.Open(g_folder, "append");
    Fill(t, kRows);
  }
  state.counters["rows_per_s"] = benchmark::Counter(static_cast<double>(kRows), benchmark::Counter::kIsIterationInvariantRate);
}

// 1,000 appends, each committed and waited for on disk (power-cut safe; the
// default engine's way).
void BM_Append1kEachSynced(benchmark::State& state) {
  for (auto _ : state) {
    paradox::Table::Create(g_folder, "append", Defs());
    paradox::Table t;
    t.Open(g_folder, "append");
    Fill(t, 1000);
  }
  // The rate is 1000 here, not kRows, to match Fill(t, 1000).
  state.counters["rows_per_s"] = benchmark::Counter(1000.0, benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_OursReadAll)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PxlibGetRecord)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PxlibGetRecordAndFields)->Unit(benchmark::kMillisecond)->UseRealTime();
// Iteration counts are fixed, because a single iteration already writes 100,000 rows.
BENCHMARK(BM_Append100kBatch)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Append100kEachCommitted)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Append1kEachSynced)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

class Collector : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> rate;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) {
      // Mean, stddev and other aggregates are skipped. Only plain runs and the median write a
      // rate, and a later one for the same function overwrites an earlier one.
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median") continue;
      auto c = r.counters.find("rows_per_s");
      if (c != r.counters.end()) rate[r.run_name.function_name] = c->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  const testsupport::TempFolder folder("paradox_bench");
  g_folder = folder.path();
  // The table is built without sync, since it is only read afterwards; writing it in one batch
  // keeps the setup short.
  paradox::Engine unsynced;  // the table read need not survive a power cut
  unsynced.SetSyncWrites(false);
  paradox::Table::Create(unsynced, g_folder, "big", Defs());
  {
    paradox::Table t(unsynced);
    t.Open(g_folder, "big");
    t.BeginBatch();
    Fill(t, kRows);
    t.CommitBatch();
  }
  std::printf("table: %d rows of %d alpha fields (20 bytes), %.1f MB\n", kRows, kFields,
              static_cast<double>(fs::file_size(g_folder / "big.db")) / 1e6);

  benchmark::Initialize(&argc, argv);
  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  benchmark::Shutdown();

  auto& r = collector.rate;
  std::printf("\nrates (rows per second):\n");
  for (const auto& [name, v] : r) std::printf("  %-32s %12.0f\n", name.c_str(), v);
  // Missing entries or a zero denominator print nothing. A ratio above 1 means the first rate is
  // higher, for example 2.0e6 / 1.6e6 = 1.25.
  auto ratio = [&](const char* a, const char* b, const char* what) {
    if (r.count(a) && r.count(b) && r[b] > 0)
      std::printf("%-62s %.2f\n", what, r[a] / r[b]);
  };
  std::printf("ratios:\n");
  ratio("BM_OursReadAll", "BM_PxlibGetRecord", "our cursor, all fields as text / pxlib PX_get_record (target >= 1.0)");
  ratio("BM_OursReadAll", "BM_PxlibGetRecordAndFields", "our cursor / pxlib PX_get_record + PX_get_data_alpha");
  return 0;
}
