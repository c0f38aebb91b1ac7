// "打印..." (Ctrl+P) and "导出PDF..." of the main window on a fixture
// folder: the handbook's gear table of 1,224 rows with two title levels
// printed through a private CUPS scheduler's PDF queue, its pages and their
// title rows read back from the PDF; the table scaled to the width, a
// picture, a note and a web page written as PDF files through the save
// dialog; a topic with nothing to print; the shortcut. Where the scheduler
// cannot start, the printer test says why and is skipped.
#include <QApplication>
#include <QBuffer>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPdfWriter>
#include <QPrinter>
#include <QSpinBox>
#include <QtTest>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "brevar/browser/mainform.h"
#include "brevar/testsupport/browser_fixtures.h"
#include "brevar/browser/window_testing.h"
#include "platform/files/files.h"
#include "platform/print/print.h"
#include "platform/print/testing/scheduler.h"
#include "platform/print/testing/tools.h"
#include "platform/text/csv.h"
#include "platform/text/qtext.h"
#include "platform/text/text.h"
#include "platform/ui/modal_script.h"
#include "platform/ui/ui.h"
#include "platform/web/pageview.h"

namespace fs = std::filesystem;
using brevar::testing::HandbookFolder;
using text::G;
using ui::ModalScript;

namespace {

using brevar::testing::QtPicture;

print::testing::PrivateScheduler* cups = nullptr;

QString U(const char* s) { return QString::fromUtf8(s); }

// The handbook's gear table (UTF-8 CSV, the titles in its first line).
std::vector<text::CsvRecord> GearCsv() {
  std::ifstream in(fs::path(SUITE_SAMPLE_DIR) / "handbook" / "content" / "tables" / "clcc.csv", std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return text::ParseCsv(all.str());
}

// The topic folder with book "4" holding the gear table as "clcc": fields
// m, z, d, da, df, db, p, h (numbers) and series (text), titled by its
// title file from the CSV's first line ("直径|分度圆直径 d/mm").
void AddGearBook(HandbookFolder& f, const std::vector<text::CsvRecord>& csv) {
  using F = paradox::FieldType;
  std::vector<paradox::FieldDef> fields;
  for (const char* name : {"m", "z", "d", "da", "df", "db", "p", "h"}) fields.push_back({name, F::Number, 0});
  fields.push_back({"series", F::Alpha, 12});
  std::vector<std::vector<paradox::Value>> rows;
  for (std::size_t r = 1; r < csv.size(); ++r) {
    std::vector<paradox::Value> row;
    for (std::size_t c = 0; c < 8; ++c) row.emplace_back(std::stod(csv[r][c]));
    row.emplace_back(G(csv[r][8]));
    rows.push_back(std::move(row));
  }
  const brevar::testing::TableBytes table = f.Table("work4", "clcc", fields, rows);
  f.Package("dd4.dat", {{"clcc.db", brevar::testing::Scrambled(table.db)}});
  std::string titles;
  for (const std::string& t : csv[0]) titles += G(t) + "\r\n";
  f.Package("hh4.dat", {{"clcc.txt", titles}});
  fs::remove_all(f.app() / "work4");
}

struct Window {
  HandbookFolder f;
  std::vector<text::CsvRecord> csv = GearCsv();
  std::unique_ptr<TfrmMain> window;
  Window() {
    brevar::testing::BuildTopicFolder(f, QtPicture);
    AddGearBook(f, csv);
    window = brevar::testing::OpenMainWindow(f.app());
  }
  void Show(int kind, const std::string& key, const std::string& table, const char* title, const char* note = "",
            const std::string& picture = "") {
    TfrmMain& w = *window;
    w.DBMemo1->setPlainText(U(note));
    w.session().topic().TopicKey = key;
    w.session().topic().TopicTable = table;
    w.session().topic().TopicPicture = picture;
    w.session().topic().TopicTitle = G(title);
    w.session().topic().TopicKeyColumns = kind == 3 ? 2 : 0;  // the gear table's m and z
    w.ShowTopic(kind);
  }
  QPrinter& Printer() { return print::ProgramPrinter(window.get(), QString()); }
};

// The preview: the table choice, a look at it, then a button.
ModalScript::Step Preview(bool scale, const char* button, std::function<void(TfrmPrintPreview*)> look = {}) {
  return [=](QWidget* w) {
    auto* preview = qobject_cast<TfrmPrintPreview*>(w);
    QVERIFY2(preview, qPrintable(w->objectName()));
    (scale ? preview->RB_scale : preview->RB_continue)->setChecked(true);
    QApplication::processEvents();
    if (look) look(preview);
    // Clicked once this step has returned: the windows it opens are the
    // script's next steps.
    QTimer::singleShot(0, preview->findChild<QPushButton*>(QString::fromUtf8(button)), &QPushButton::click);
  };
}

ModalScript::Step PrintCopies(int copies) {
  return [copies](QWidget* w) {
    QVERIFY2(qobject_cast<QPrintDialog*>(w), qPrintable(w->metaObject()->className()));
    w->findChild<QSpinBox*>(QStringLiteral("copies"))->setValue(copies);
    static_cast<QDialog*>(w)->accept();
  };
}

ModalScript::Step SaveAs(const fs::path& file) {
  return [file](QWidget* w) {
    auto* dialog = qobject_cast<QFileDialog*>(w);
    QVERIFY2(dialog, qPrintable(w->metaObject()->className()));
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QVERIFY(name);
    name->setText(QString::fromStdString(file.string()));
    static_cast<QDialog*>(dialog)->accept();
  };
}

void Ok(QWidget* w) {
  if (auto* box = qobject_cast<QMessageBox*>(w)) box->button(QMessageBox::Ok)->click();
}

bool Has(const std::string& text, const std::string& utf8) { return text.find(utf8) != std::string::npos; }

// The cells of a CSV row as the grid writes them ("2349.2" for 2349.2).
std::vector<std::string> GridCells(const text::CsvRecord& row) {
  std::vector<std::string> cells;
  for (std::size_t c = 0; c < 8; ++c) cells.push_back(dataset::ValueText(std::stod(row[c])));
  cells.push_back(row[8]);
  return cells;
}

// Every page of a table printed or written: its band's titles (every
// level), its first and last row's cells in the band, the footer with the
// topic's name.
void ExpectTablePages(const fs::path& pdf, const print::TableText& table, const print::TableLayout& layout,
                      const std::vector<text::CsvRecord>& csv, const std::string& topicUtf8) {
  QCOMPARE(print::testing::PdfPageCount(pdf), static_cast<int>(layout.pages.size()));
  for (std::size_t p = 0; p < layout.pages.size(); ++p) {
    const int page = static_cast<int>(p) + 1;
    const std::string text = print::testing::PageText(pdf, page);
    const print::TablePage& tp = layout.pages[p];
    const print::ColumnBand& band = layout.bands[tp.band];
    // Continued columns come after the key columns m and z again.
    if (tp.band > 0) QCOMPARE(band.keys, table.keyColumns);
    for (std::size_t c : band.columns())
      for (const std::string& part : print::TitleParts(table.titles[c]))
        QVERIFY2(Has(text, text::GbkToUtf8(part)), qPrintable(QString("page %1 lacks the title %2")
                                                                  .arg(page).arg(QString::fromStdString(text::GbkToUtf8(part)))));
    for (std::size_t row : {tp.firstRow, tp.firstRow + tp.rowCount - 1}) {
      const std::vector<std::string> cells = GridCells(csv[row + 1]);
      for (std::size_t c : band.columns())
        QVERIFY2(Has(text, cells[c]), qPrintable(QString("page %1, row %2: %3").arg(page).arg(row + 1)
                                                     .arg(QString::fromStdString(cells[c]))));
    }
    QVERIFY2(Has(text, text::GbkToUtf8(print::PageFooter(page, static_cast<int>(layout.pages.size())))),
             qPrintable(QString("footer of page %1").arg(page)));
    QVERIFY2(Has(text, topicUtf8), qPrintable(QString("topic's name on page %1").arg(page)));
  }
}

}  // namespace

class PrintShownTest : public QObject {
  Q_OBJECT

 private slots:
  void ctrlPIsThePrintItemOfTheFileMenuAndNothingElse() {
    Window x;
    TfrmMain& w = *x.window;
    QVERIFY(w.NPrint && w.NExportPdf);
    QCOMPARE(w.NPrint->shortcut(), QKeySequence(QKeySequence::Print));
    QCOMPARE(w.NPrint->shortcut().toString(), QStringLiteral("Ctrl+P"));
    QVERIFY(w.NFile->actions().contains(w.NPrint));
    QVERIFY(w.NFile->actions().contains(w.NExportPdf));
    QVERIFY(w.NFile->actions().indexOf(w.NExportPdf) < w.NFile->actions().indexOf(w.NExit));
    for (QAction* a : w.findChildren<QAction*>())
      if (a != w.NPrint) QVERIFY2(!a->shortcuts().contains(QKeySequence(QKeySequence::Print)), qPrintable(a->objectName()));
    // The key reaches the handler: a note of blanks has nothing to print.
    x.Show(1, "7", "", "铸铁牌号的表示", "   ");
    QApplication::setActiveWindow(&w);
    ModalScript script({Ok});
    QTest::keyClick(&w, Qt::Key_P, Qt::ControlModifier);
    QTRY_COMPARE(script.done(), 1u);
    QCOMPARE(script.seen.at(0), U("提示|没有可打印的内容。"));
  }

  void theGearTablePrintsOnTheQueueWithItsTitlesOnEveryPage() {
    if (!cups->running()) QSKIP("no private CUPS scheduler");
    const std::string added = cups->AddPdfQueue("Gear");
    QVERIFY2(added.empty(), added.c_str());
    QCOMPARE(cups->SetDefault("Gear"), std::string());
    Window x;
    TfrmMain& w = *x.window;
    x.Show(3, "4", "clcc", "标准直齿圆柱齿轮几何尺寸表");
    QCOMPARE(w.dstblView->rowCount(), 1224);
    QCOMPARE(x.Printer().printerName(), QStringLiteral("Gear"));
    const std::size_t jobsBefore = cups->Jobs().size();
    // The preview shows the pages of the printer's paper before the print
    // dialog (where the queue's own paper may be chosen).
    bool fitShown = false;
    QString pages, previewPages;
    auto look = [&](TfrmPrintPreview* preview) {
      fitShown = !preview->Pan_fit->isHidden() && preview->BtnPrint->isDefault() && !preview->BtnPdf->isDefault();
      pages = preview->Label_pages->text();
      const print::TableLayout shown = print::LayOutTable(print::TableSpecFor(
          x.Printer(), w.session().PrintedTable(), print::TableFit::ContinueColumns, w.DBview->font()));
      previewPages = U("共 %1 页").arg(shown.pages.size());
    };
    ModalScript script({Preview(false, "BtnPrint", look), PrintCopies(1)});
    w.NPrint->trigger();
    QCOMPARE(script.done(), 2u);
    QVERIFY2(script.seen.size() == 2, qPrintable(script.seen.join(';')));  // no message
    QVERIFY(fitShown);
    QVERIFY2(cups->WaitUntilIdle(120), cups->LogTail().c_str());
    QCOMPARE(cups->Jobs().size(), jobsBefore + 1);

    // The pages the layout gives on the queue's paper in the grid's font:
    // blocks of rows under two title rows, each block once per band.
    const print::TableText table = w.session().PrintedTable();
    QCOMPARE(print::TitleLevels(table.titles), 2);
    QCOMPARE(table.keyColumns, 2u);
    const print::TableLayout layout = print::LayOutTable(
        print::TableSpecFor(x.Printer(), table, print::TableFit::ContinueColumns, w.DBview->font()));
    QVERIFY2(layout.rowsPerPage > 20 && layout.rowsPerPage < 100, qPrintable(QString::number(layout.rowsPerPage)));
    const std::size_t blocks = (1224 + static_cast<std::size_t>(layout.rowsPerPage) - 1) / layout.rowsPerPage;
    QCOMPARE(layout.pages.size(), blocks * layout.bands.size());
    QCOMPARE(pages, previewPages);
    ExpectTablePages(cups->OutputOf("Gear"), table, layout, x.csv, "标准直齿圆柱齿轮几何尺寸表");
  }

  void exportPdfWritesTheTableScaledToTheWidth() {
    Window x;
    TfrmMain& w = *x.window;
    x.Show(3, "4", "clcc", "标准直齿圆柱齿轮几何尺寸表");
    const fs::path file = x.f.app() / "gear.pdf";
    ModalScript script({Preview(true, "BtnPdf"), SaveAs(file)});
    w.NExportPdf->trigger();
    QCOMPARE(script.done(), 2u);
    QVERIFY(fs::exists(file));
    const print::TableText table = w.session().PrintedTable();
    QPrinter& printer = x.Printer();
    QPdfWriter probe(QString::fromStdString((x.f.app() / "probe.pdf").string()));
    probe.setResolution(std::max(300, printer.resolution()));
    probe.setPageLayout(printer.pageLayout());
    const print::TableLayout layout =
        print::LayOutTable(print::TableSpecFor(probe, table, print::TableFit::ScaleToWidth, w.DBview->font()));
    QCOMPARE(layout.bands.size(), 1u);
    QCOMPARE(layout.pages.size(), (1224 + static_cast<std::size_t>(layout.rowsPerPage) - 1) / layout.rowsPerPage);
    ExpectTablePages(file, table, layout, x.csv, "标准直齿圆柱齿轮几何尺寸表");
  }

  void aPictureANoteAndAPageAreWrittenAsShown() {
    Window x;
    TfrmMain& w = *x.window;
    struct Case {
      const char* what;
      int kind;
      std::string table, picture;
      const char* note;
      int pages;
      std::vector<std::string> texts;
    };
    const std::vector<Case> cases = {
        {"picture", 6, "pic", "", "", 1, {}},
        {"note with attached picture", 1, "", "att", "梯形螺纹牙型角为30°\n中径 d2=d-0.5P", 2,
         {"梯形螺纹牙型角为30°", "中径 d2=d-0.5P"}},
        {"page", 4, "page", "", "", 1, {}},
    };
    for (const Case& c : cases) {
      x.Show(c.kind, "7", c.table, "梯形螺纹", c.note, c.picture);
      const fs::path file = x.f.app() / (std::string(c.what) + ".pdf");
      if (c.kind == 4) QTest::qWait(1500);  // the page loads
      bool fitShown = true, enterExports = false;
      ModalScript script({Preview(false, "BtnPdf",
                                  [&](TfrmPrintPreview* p) {
                                    fitShown = !p->Pan_fit->isHidden();
                                    enterExports = p->BtnPdf->isDefault() && !p->BtnPrint->isDefault() &&
                                                   p->focusWidget() == p->BtnPdf;
                                  }),
                          SaveAs(file)});
      w.NExportPdf->trigger();
      QCOMPARE(script.done(), 2u);
      QVERIFY2(!fitShown, c.what);  // no table, no choice for it
      QVERIFY2(enterExports, c.what);
      QCOMPARE(print::testing::PdfPageCount(file), c.pages);
      std::string all;
      for (int p = 1; p <= c.pages; ++p) all += print::testing::PageText(file, p);
      for (const std::string& t : c.texts) QVERIFY2(Has(all, t), (std::string(c.what) + ": " + all).c_str());
    }
    // The picture topic's red picture fills the text's width.
    const QImage page = print::testing::RenderPage(x.f.app() / "picture.pdf", 1, 50, QRect(0, 0, 413, 584));
    const QRect red = print::testing::FindColour(page, qRgb(255, 0, 0));
    QVERIFY2(red.width() > 300, qPrintable(QString("%1x%2").arg(red.width()).arg(red.height())));
    QVERIFY(std::abs(red.width() * 40 - red.height() * 50) < 50 * 4);
  }
};

int main(int argc, char** argv) {
  // The scheduler first: from here on nothing speaks to the system's.
  print::testing::PrivateScheduler scheduler;
  cups = &scheduler;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  web::PrepareApplication();
  ui::Application app(argc, argv);
  ui::SetupFonts();
  if (!scheduler.running()) qWarning("no private CUPS scheduler: %s", scheduler.problem().c_str());
  PrintShownTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "printshown_test.moc"
