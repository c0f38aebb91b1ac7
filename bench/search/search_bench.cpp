// The navigator's searches on an index table vt.db of 100,000 rows, made by
// repeating the sample handbook's catalogue rows with a running volume
// number after each name:
// - one fuzzy search as a keystroke runs it (statement built, query run,
//   its rows put into the fuzzy list's model and the rows a view shows
//   read), against the same "like '%text%'" over the same rows in an
//   in-memory SQLite table (all matching names collected);
// - the index's prefix locate on the name-ordered index query, against the
//   engine's linear locate with a partial key.
// Prints the times and their ratios.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QCoreApplication>
#include <cstdio>
#include <filesystem>
#include <map>

#include "platform/files/files.h"
#include "brevar/browser/listmodel.h"
#include "platform/paradox/paradox.h"
#include "brevar/browser/tables.h"
#include "platform/text/csv.h"
#include "platform/text/text.h"
#include "brevar/browser/visits.h"
#include "platform/testsupport/temp_folder.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRows = 100000;
fs::path dbFolder;
sqlite3* lite = nullptr;

// Typical search texts (UTF-8): a common word, a standard's prefix, a rare
// name, and the name of a grouping row, which has no content and so is not
// listed.
const char* const kTexts[] = {"螺纹", "GB/T", "深沟球轴承", "蜗杆传动"};
// Index prefixes: found late, found early, not found.
const char* const kPrefixes[] = {"普通螺纹", "齿轮", "液压"};

struct SampleRow {
  std::string cid, parent, name, frame, table, memo, key;
};

std::vector<SampleRow> ReadSample() {
  std::vector<SampleRow> out;
  for (int book = 1; book <= 5; ++book) {
    const fs::path p = fs::path(SAMPLE_CATALOGUE) / ("vt" + std::to_string(book) + ".csv");
    const auto rows = text::ParseCsv(files::ReadFile(p));
    if (rows.empty()) continue;
    std::map<std::string, std::size_t> col;
    for (std::size_t i = 0; i < rows[0].size(); ++i) col[rows[0][i]] = i;
    auto get = [&](const text::CsvRecord& r, const char* name) {
      const auto it = col.find(name);
      return it == col.end() || it->second >= r.size() ? std::string() : r[it->second];
    };
    for (std::size_t i = 1; i < rows.size(); ++i)
      out.push_back({get(rows[i], "CID"), get(rows[i], "ParentID"), get(rows[i], "CName"), get(rows[i], "CFrame"),
                     get(rows[i], "Ctable"), get(rows[i], "CMemo"), std::to_string(book)});
  }
  return out;
}

void Check(int rc, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    std::fprintf(stderr, "sqlite: %s: %s\n", what, sqlite3_errmsg(lite));
    std::exit(1);
  }
}

void MakeTables() {
  const std::vector<SampleRow> sample = ReadSample();
  if (sample.empty()) {
    std::fprintf(stderr, "no sample catalogue rows\n");
    std::exit(1);
  }
  // Removed with everything in it when the program ends.
  static const testsupport::TempFolder folder("search_bench");
  dbFolder = folder.path();
  // The tables of the setup need not survive a power cut.
  paradox::Engine engine;
  engine.SetSyncWrites(false);
  paradox::Table::Create(engine, dbFolder, "vt.db", catalog::CatalogueFields(true, true));
  paradox::Table t(engine);
  t.Open(dbFolder, "vt.db");
  t.BeginBatch();

  Check(sqlite3_open(":memory:", &lite), "open");
  Check(sqlite3_exec(lite,
                     "create table vt(cid text, parentid text, cname text, cframe text, ctable text, "
                     "cmemo text, ipid text)",
                     nullptr, nullptr, nullptr),
        "create");
  Check(sqlite3_exec(lite, "begin", nullptr, nullptr, nullptr), "begin");
  sqlite3_stmt* ins = nullptr;
  Check(sqlite3_prepare_v2(lite, "insert into vt values(?,?,?,?,?,?,?)", -1, &ins, nullptr), "prepare");

  for (int i = 0; i < kRows; ++i) {
    const SampleRow& s = sample[static_cast<std::size_t>(i) % sample.size()];
    const std::string volume = std::to_string(i / static_cast<int>(sample.size()) + 1);
    const std::string cid = s.cid + "_" + volume;
    const std::string name = s.name + " " + volume;
    t.Append();
    t.FieldByName("CID").SetString(cid);
    t.FieldByName("ParentID").SetString(s.parent);
    t.FieldByName("CName").SetString(text::Utf8ToGbk(name));
    t.FieldByName("CFrame").SetString(s.frame);
    t.FieldByName("Ctable").SetString(s.table);
    t.FieldByName("CMemo").SetString(text::Utf8ToGbk(s.memo));
    t.FieldByName("IPID").SetString(s.key);
    t.Post();

    const std::string* vals[] = {&cid, &s.parent, &name, &s.frame, &s.table, &s.memo, &s.key};
    for (int c = 0; c < 7; ++c) {
      // Empty text is null, as in the Paradox table.
      if (vals[c]->empty()) sqlite3_bind_null(ins, c + 1);
      else sqlite3_bind_text(ins, c + 1, vals[c]->data(), static_cast<int>(vals[c]->size()), SQLITE_TRANSIENT);
    }
    Check(sqlite3_step(ins), "insert");
    sqlite3_reset(ins);
  }
  sqlite3_finalize(ins);
  Check(sqlite3_exec(lite, "commit", nullptr, nullptr, nullptr), "commit");
  t.CommitBatch();
  t.Close();
}

// What one keystroke in the fuzzy box costs: the statement, the query, the
// list model taking its rows, and the names of the rows a view shows.
void BM_FuzzySearch(benchmark::State& state) {
  const std::string typed = text::Utf8ToGbk(kTexts[state.range(0)]);
  paradox::Query QF_tree;
  QF_tree.SetDatabase(dbFolder);
  CursorListModel model(QF_tree, "CName", "x");
  int rows = 0;
  for (auto _ : state) {
    QF_tree.SetSql(catalog::FuzzyStatement(typed));
    QF_tree.Open();
    model.refresh();
    rows = model.rowCount();
    for (int r = 0; r < std::min(rows, 40); ++r) benchmark::DoNotOptimize(model.index(r, 0).data());
  }
  state.counters["rows"] = rows;
  state.SetLabel(kTexts[state.range(0)]);
}

// The same search in SQLite, every matching name collected.
void BM_SqliteLike(benchmark::State& state) {
  const std::string sql =
      std::string("select * from vt where ctable is not null and cname like '%") + kTexts[state.range(0)] + "%'";
  int rows = 0;
  for (auto _ : state) {
    sqlite3_stmt* st = nullptr;
    Check(sqlite3_prepare_v2(lite, sql.c_str(), -1, &st, nullptr), "prepare");
    std::vector<std::string> names;
    while (sqlite3_step(st) == SQLITE_ROW)
      names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 2)));
    sqlite3_finalize(st);
    rows = static_cast<int>(names.size());
    benchmark::DoNotOptimize(names);
  }
  state.counters["rows"] = rows;
  state.SetLabel(kTexts[state.range(0)]);
}

paradox::Query& IndexQuery() {
  static paradox::Query q;
  if (!q.Active()) {
    q.SetDatabase(dbFolder);
    q.SetSql(catalog::kIndexStatement);
    q.Open();
  }
  return q;
}

// The index's locate as typing runs it: binary search over the ordered rows.
void BM_IndexLocate(benchmark::State& state) {
  paradox::Query& q = IndexQuery();
  const int name = q.FindField("CName");
  const std::string prefix = text::Utf8ToGbk(kPrefixes[state.range(0)]);
  int found = 0;
  for (auto _ : state) {
    found = catalog::LocatePrefix(
        q.RecordCount(), [&](int i) { return catalog::PeekText(q, name, i); }, prefix);
    if (found >= 0) q.SetRecNo(found + 1);
    benchmark::DoNotOptimize(found);
  }
  state.counters["row"] = found;
  state.SetLabel(kPrefixes[state.range(0)]);
}

// The engine's locate with a partial key, walking from the first row.
void BM_LinearLocate(benchmark::State& state) {
  paradox::Query& q = IndexQuery();
  const std::string prefix = text::Utf8ToGbk(kPrefixes[state.range(0)]);
  paradox::LocateOptions opt;
  opt.partialKey = true;
  int found = 0;
  for (auto _ : state) {
    found = q.Locate("CName", paradox::Value(prefix), opt) ? q.RecNo() - 1 : -1;
    benchmark::DoNotOptimize(found);
  }
  state.counters["row"] = found;
  state.SetLabel(kPrefixes[state.range(0)]);
}

BENCHMARK(BM_FuzzySearch)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteLike)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IndexLocate)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LinearLocate)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

// Remembers the mean real time of each run (in its unit) to print ratios.
class TimeReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> t;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration) t[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  MakeTables();
  TimeReporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  std::printf("\nfuzzy search on %d rows (target: ours <= SQLite and < 16 ms a keystroke):\n", kRows);
  for (int i = 0; i < 4; ++i) {
    const std::string n = std::to_string(i);
    const double ours = rep.t["BM_FuzzySearch/" + n], ref = rep.t["BM_SqliteLike/" + n];
    if (ours > 0 && ref > 0)
      std::printf("  %-12s ours %.2f ms, SQLite %.2f ms, ratio %.2f\n", kTexts[i], ours, ref, ours / ref);
  }
  std::printf("index prefix locate (target: < 1 ms):\n");
  for (int i = 0; i < 3; ++i) {
    const std::string n = std::to_string(i);
    const double ours = rep.t["BM_IndexLocate/" + n], ref = rep.t["BM_LinearLocate/" + n];
    if (ours > 0 && ref > 0)
      std::printf("  %-12s binary %.2f us, linear locate %.2f us, ratio %.4f\n", kPrefixes[i], ours, ref,
                  ours / ref);
  }
  IndexQuery().Close();
  sqlite3_close(lite);
  benchmark::Shutdown();
  return 0;
}
