// Showing a data-table topic: a table of 20,000 rows x 10 columns packed
// (scrambled) in a dd package with its title file in an hh package. The
// browser session's display restores <table>.db and <table>.mb into tmp\,
// unscrambles them, opens the result, copies every row into a fresh
// in-memory dataset, empties tmp\, computes the column widths and reads the
// title file; the copy is handed to the grid's model with its titles. The reference restores and unscrambles the same entries
// and reads every field of every row through a table cursor. Prints both
// times and their ratio.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <cstdio>
#include <filesystem>
#include <map>

#include "platform/dataset/tablemodel.h"
#include "platform/files/files.h"
#include "platform/paradox/paradox.h"
#include "brevar/store/backup_file.h"
#include "brevar/store/package_writer.h"
#include "platform/text/text.h"
#include "brevar/browser/session.h"
#include "brevar/browser/tables.h"
#include "brevar/browser/topic.h"
#include "platform/testsupport/temp_folder.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRows = 20000;
constexpr int kColumns = 10;
fs::path appFolder;

void MakeApp() {
  // Removed with everything in it when the program ends.
  static const testsupport::TempFolder folder("topic_bench");
  appFolder = folder.path();
  const fs::path work = appFolder / "work";
  fs::create_directories(work);
  fs::create_directories(appFolder / "bkdata");
  // The tables of the setup need not survive a power cut.
  paradox::Engine engine;
  engine.SetSyncWrites(false);
  using F = paradox::FieldType;
  const std::vector<paradox::FieldDef> defs = {
      {text::G("型号"), F::Alpha, 12},      {text::G("内径d"), F::Number, 0},
      {text::G("外径D"), F::Number, 0},         {text::G("宽度B"), F::Number, 0},
      {text::G("rmin"), F::Number, 0},      {text::G("额定载荷|动Cr"), F::Number, 0},
      {text::G("额定载荷|静C0r"), F::Number, 0}, {text::G("极限转速|脂"), F::Long, 0},
      {text::G("极限转速|油"), F::Long, 0},  {text::G("备注"), F::Alpha, 20}};
  paradox::Table::Create(engine, work, "big", defs);
  paradox::Table t(engine);
  t.Open(work, "big");
  t.BeginBatch();
  for (int i = 0; i < kRows; ++i) {
    t.Append();
    t.Fields(0).SetString("6" + std::to_string(10000 + i));
    for (int c = 1; c <= 6; ++c) t.Fields(c).SetFloat(i * 0.5 + c);
    t.Fields(7).SetInt(20000 - i % 1000);
    t.Fields(8).SetInt(26000 - i % 1000);
    t.Fields(9).SetString(text::G(i % 3 ? "开式" : "带防尘盖"));
    t.Post();
  }
  t.CommitBatch();
  t.Close();
  auto scrambled = [&](const fs::path& p) {
    std::string b = files::ReadFile(p);
    store::ScrambleBytes(reinterpret_cast<unsigned char*>(b.data()), b.size());
    return b;
  };
  store::PackageWriter dd(appFolder / "bkdata" / "dd9.dat");
  dd.Add("big.db", scrambled(work / "big.db"), 0x5A210000u, store::PackMethod::Ec2);
  dd.Finish();
  std::string titles;
  for (const auto& d : defs) titles += d.name + "\r\n";
  store::PackageWriter hh(appFolder / "bkdata" / "hh9.dat");
  hh.Add("big.txt", titles, 0x5A210000u, store::PackMethod::Ec2);
  hh.Finish();
  fs::remove_all(work);
  // The tables the session opens at start.
  const fs::path db = appFolder / "database";
  fs::create_directories(db);
  paradox::Table::Create(db, "vtree.DB", catalog::CatalogueFields(false, false));
  paradox::Table::Create(db, "History.DB", catalog::HistoryFields());
  paradox::Table::Create(db, "ibook.db", catalog::HistoryFields());
}

void BM_ShowDataTable(benchmark::State& state) {
  brevar::BrowserSession session;
  if (const auto r = session.StartUp(appFolder); r.error) state.SkipWithError(r.error->c_str());
  dataset::TableModel model;
  for (auto _ : state) {
    session.topic().TopicKey = "9";
    session.topic().TopicTable = "big";
    const brevar::DataTableView view = session.OpenDataTable("");
    model.setTable(session.CDTable());
    for (size_t i = 0; i < view.titles.size(); ++i)
      model.setTitle(static_cast<int>(i), QString::fromStdString(view.titles[i]));
    benchmark::DoNotOptimize(view.columnWidths);
    if (!view.replaced || view.titles.size() != kColumns || model.rowCount() != kRows ||
        model.columnCount() != kColumns)
      state.SkipWithError("wrong table");
  }
  model.setTable(nullptr);
}

void BM_RestoreAndPlainRead(benchmark::State& state) {
  store::TBackupFile reader;
  for (auto _ : state) {
    const fs::path tmp = topic::TempFolder(appFolder);
    reader.RestoreNamedFile(topic::PackagePath(appFolder, "dd", "9"), tmp / "big.db");
    store::UnscrambleFile(tmp / "big.db", tmp / "aaa.db");
    paradox::Table t;
    t.Open(tmp, "aaa");
    long cells = 0;
    for (t.First(); !t.Eof(); t.Next())
      for (int c = 0; c < kColumns; ++c) {
        paradox::Value v = t.Fields(c).AsValue();
        benchmark::DoNotOptimize(v);
        ++cells;
      }
    t.Close();
    files::EmptyFolderFiles(tmp);
    if (cells != static_cast<long>(kRows) * kColumns) state.SkipWithError("wrong table");
  }
}

BENCHMARK(BM_ShowDataTable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RestoreAndPlainRead)->Unit(benchmark::kMillisecond);

class TimeReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> ms;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration) ms[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  MakeApp();
  TimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double show = reporter.ms["BM_ShowDataTable"], read = reporter.ms["BM_RestoreAndPlainRead"];
  if (show > 0 && read > 0)
    std::printf("data table of %d rows x %d columns: display %.1f ms, restore + plain read %.1f ms, "
                "ratio %.2f (target: <= 150 ms and <= 2.00)\n",
                kRows, kColumns, show, read, show / read);
  benchmark::Shutdown();
  return 0;
}
