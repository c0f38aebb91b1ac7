// Window-level figures of the handbook, offscreen, each against the core
// work behind it measured in the same run (one of each right after the
// other, many times; the medians of the two times and of their ratios):
// - start-up: the main window created and shown until its first painting,
//   with five books of 20,000 catalogue rows each (100,000 topics), against
//   the browser session's start-up alone (tables, history, the tree's nodes);
// - a click on a data-table topic (20,000 rows x 10 columns, two title
//   levels) until the grid, its column widths and its header have painted,
//   against the session's display of the table alone (restore, unscramble,
//   copy, widths, titles);
// - one character typed into the fuzzy page's box over an index of 100,000
//   names until the result list has painted, against the session's fuzzy
//   search alone.
// Targets: start <= 300 ms; table click <= 100 ms and <= 3 x its core
// figure; keystroke <= 25 ms.
#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QTableView>
#include <QTreeView>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "brevar/testsupport/browser_fixtures.h"
#include "platform/files/files.h"
#include "brevar/browser/mainform.h"
#include "platform/paradox/paradox.h"
#include "brevar/store/backup_file.h"
#include "platform/text/text.h"
#include "platform/ui/ui.h"
#include "platform/web/pageview.h"
#include "bench/common/paired.h"

namespace fs = std::filesystem;
using brevar::testing::CatalogueRow;
using brevar::testing::HandbookFolder;

namespace {

constexpr int kBooks = 5;
constexpr int kTableRows = 20000;

// Five books of 20 chapters x 20 sections x 49 topics (20,000 rows each);
// the first topic of book 1 is the data table "big"; the index vt.db holds
// every row with its book key.
void MakeHandbook(HandbookFolder& f) {
  std::vector<CatalogueRow> books, index;
  for (int b = 1; b <= kBooks; ++b) {
    const std::string key = std::to_string(b);
    books.push_back({key, "0", "手册第" + key + "卷", "0"});
    std::vector<CatalogueRow> rows;
    rows.reserve(20000);
    for (int c = 10; c < 30; ++c) {
      const std::string ch = key + std::to_string(c);
      rows.push_back({ch, "0", "第" + std::to_string(c - 9) + "章", ""});
      for (int s = 10; s < 30; ++s) {
        const std::string sec = ch + std::to_string(s);
        rows.push_back({sec, ch, "节 " + sec, ""});
        for (int k = 10; k < 59; ++k) {
          const std::string cid = sec + std::to_string(k);
          const bool big = b == 1 && c == 10 && s == 10 && k == 10;
          rows.push_back({cid, sec, (k % 2 ? "螺纹连接的防松 " : "齿轮精度等级 ") + cid, big ? "3" : "1",
                          big ? "big" : ""});
        }
      }
    }
    for (CatalogueRow r : rows) {
      r.ipid = key;
      index.push_back(std::move(r));
    }
    f.Catalogue("vt" + key + ".db", rows);
  }
  f.Catalogue("vtree.DB", books);
  f.Index(index);
  f.History();
  f.Bookmarks();
  f.File("Cover/C00.bmp", brevar::testing::SolidBmp({40, 80, 140}, 400, 300));

  using F = paradox::FieldType;
  using text::G;
  const std::vector<paradox::FieldDef> defs = {
      {G("型号"), F::Alpha, 12},           {G("内径d"), F::Number, 0},         {G("外径D"), F::Number, 0},
      {G("宽度B"), F::Number, 0},          {G("rmin"), F::Number, 0},          {G("额定载荷|动Cr"), F::Number, 0},
      {G("额定载荷|静C0r"), F::Number, 0}, {G("极限转速|脂"), F::Long, 0},   {G("极限转速|油"), F::Long, 0},
      {G("备注"), F::Alpha, 20}};
  std::vector<std::vector<paradox::Value>> rows;
  rows.reserve(kTableRows);
  for (int i = 0; i < kTableRows; ++i) {
    std::vector<paradox::Value> r = {G("6" + std::to_string(10000 + i))};
    for (int c = 1; c <= 6; ++c) r.push_back(i * 0.5 + c);
    r.push_back(std::int32_t{20000 - i % 1000});
    r.push_back(std::int32_t{26000 - i % 1000});
    r.push_back(G(i % 3 ? "开式" : "带防尘盖"));
    rows.push_back(std::move(r));
  }
  const auto big = f.Table("work", "big", defs, rows);
  f.Package("dd1.dat", {{"big.db", brevar::testing::Scrambled(big.db)}});
  std::string titles;
  for (const auto& d : defs) titles += d.name + "\r\n";
  f.Package("hh1.dat", {{"big.txt", titles}});
  fs::remove_all(f.app() / "work");
}

using Clock = std::chrono::steady_clock;
double Ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

// Lets the window system deliver what is pending: exposure, layout and
// the paintings it asks for.
void Settle() {
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

// The window's time and the core's, each measured by its own function in
// milliseconds, in back-to-back pairs.
bench::PairedFigures Paired(int pairs, const std::function<double()>& window, const std::function<double()>& core) {
  return bench::PairedTimes(pairs, window, core);
}

// The topic "big" chosen as the tree's click chooses it.
void ChooseBig(brevar::BrowserSession& s) {
  s.topic().TopicKey = "1";
  s.topic().TopicTable = "big";
  s.topic().TopicTitle = text::G("轴承尺寸");
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  web::PrepareApplication();
  ui::Application app(argc, argv);
  const int pairs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  HandbookFolder f;
  MakeHandbook(f);
  files::SetAppFolder(f.app());

  // Start-up.
  std::unique_ptr<TfrmMain> window;
  const bench::PairedFigures start = Paired(
      pairs,
      [&] {
        window.reset();
        Settle();
        const auto t0 = Clock::now();
        window = std::make_unique<TfrmMain>();
        window->resize(1022, 740);
        window->show();
        Settle();
        const auto t1 = Clock::now();
        if (!window->startupComplete() || window->treeModel()->rowCount() != kBooks) std::abort();
        return Ms(t0, t1);
      },
      [&] {
        brevar::BrowserSession s;
        const auto t0 = Clock::now();
        const auto r = s.StartUp(f.app());
        const auto t1 = Clock::now();
        if (r.error) std::abort();
        return Ms(t0, t1);
      });

  // A click on the data-table topic, from a note topic.
  TfrmMain& w = *window;
  const bench::PairedFigures table = Paired(
      pairs,
      [&] {
        w.session().topic().TopicTable.clear();
        w.ShowTopic(1);
        Settle();
        ChooseBig(w.session());
        const auto t0 = Clock::now();
        w.ShowTopic(3);
        Settle();
        const auto t1 = Clock::now();
        if (w.dstblView->rowCount() != kTableRows || w.DBview->isHidden()) std::abort();
        return Ms(t0, t1);
      },
      [&] {
        brevar::BrowserSession s;
        if (s.StartUp(f.app()).error) std::abort();
        ChooseBig(s);
        const auto t0 = Clock::now();
        const brevar::DataTableView view = s.OpenDataTable("");
        const auto t1 = Clock::now();
        if (!view.replaced) std::abort();
        return Ms(t0, t1);
      });

  // One character typed into the fuzzy page.
  w.PageControl->setCurrentWidget(w.Ts_search);
  Settle();
  const QString typed = QStringLiteral("齿");
  const bench::PairedFigures key = Paired(
      pairs,
      [&] {
        w.E_search->clear();
        Settle();
        const auto t0 = Clock::now();
        w.E_search->setText(typed);
        Settle();
        const auto t1 = Clock::now();
        if (w.dsQFTree->rowCount() == 0) std::abort();
        return Ms(t0, t1);
      },
      [&] {
        w.session().SearchFuzzy("");
        const auto t0 = Clock::now();
        w.session().SearchFuzzy(text::G("齿"));
        const auto t1 = Clock::now();
        return Ms(t0, t1);
      });
  window.reset();

  std::printf("\nmedians of %d back-to-back pairs (window, then the session's work alone)\n", pairs);
  std::printf("start-up, 100,000 topics:          window %8.1f ms  core %8.1f ms  ratio %5.2f  (target <= 300 ms)\n",
              start.first, start.second, start.ratio);
  std::printf("data-table click, 20,000 x 10:     window %8.1f ms  core %8.1f ms  ratio %5.2f  (target <= 100 ms, <= 3 x core)\n",
              table.first, table.second, table.ratio);
  std::printf("fuzzy keystroke, 100,000 names:    window %8.1f ms  core %8.1f ms  ratio %5.2f  (target <= 25 ms)\n",
              key.first, key.second, key.ratio);
  return 0;
}
