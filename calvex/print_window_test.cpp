// The picture window's printing: its printer setup, the print window's
// scale and picture, and "打印" through a private CUPS scheduler with a PDF
// queue, checked in the PDF the queue wrote. Without a printer both buttons
// only show their messages. Where the scheduler cannot start, the tests
// that need a printer say why and are skipped.
#include <QBuffer>
#include <QMessageBox>
#include <QPageLayout>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QRadioButton>
#include <QSpinBox>
#include <QtTest>
#include <filesystem>
#include <functional>
#include <memory>

#include "calvex/core/printing.h"
#include "calvex/core/wh_picture.h"
#include "calvex/core/records.h"
#include "calvex/forms.h"
#include "calvex/jsform1.h"
#include "calvex/records_forms.h"
#include "calvex/testing/app_folder.h"
#include "platform/files/files.h"
#include "platform/paradox/paradox.h"
#include "platform/print/print.h"
#include "platform/print/testing/scheduler.h"
#include "platform/print/testing/tools.h"
#include "platform/text/text.h"
#include "platform/ui/modal_script.h"
#include "platform/ui/ui.h"
#include "platform/web/pageview.h"

namespace fs = std::filesystem;
using namespace calvex;
using text::G;

namespace {

// Set by main to the scheduler it owns before the tests run; every test reaches the one private
// scheduler through it.
print::testing::PrivateScheduler* cups = nullptr;

// The picture's only colour: the tests find the printed picture by looking for it in the rendered
// PDF.
const QRgb kOrange = qRgb(230, 120, 20);

QImage Picture(int w, int h) {
  // A single fill colour makes the box around all pixels of that colour the picture's place on the
  // page.
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(kOrange);
  return image;
}

using ui::ModalScript;

// Answers any modal: a message box by its OK button, any other window accepted as a QDialog. Used
// where it only matters that a window came.
void Ok(QWidget* w) {
  if (auto* box = qobject_cast<QMessageBox*>(w))
    box->button(QMessageBox::Ok)->click();
  else
    static_cast<QDialog*>(w)->accept();
}

// The print dialog, answered with a number of copies.
ModalScript::Step PrintCopies(int copies, std::function<void()> before = {}) {
  // The step fails, naming the modal's class, if it is not the print dialog; before runs after the
  // copies are set and before accepting, which lets a test change the printer between dialog and
  // job.
  return [copies, before](QWidget* w) {
    QVERIFY2(qobject_cast<QPrintDialog*>(w), qPrintable(w->metaObject()->className()));
    auto* spin = w->findChild<QSpinBox*>(QStringLiteral("copies"));
    QVERIFY(spin);
    spin->setValue(copies);
    if (before) before();
    static_cast<QDialog*>(w)->accept();
  };
}

// The picture window and the print window, side by side under one top
// window as the program makes them, for the printer `printer`.
struct Windows {
  // Parent of both windows, so destroying Windows deletes them.
  QWidget top;
  Tfrmshowbmp* show;
  Tfrmpreview* preview;
  explicit Windows(const QString& printer, const QImage& picture = Picture(300, 200)) {
    show = new Tfrmshowbmp(&top);
    preview = new Tfrmpreview(&top);
    // Both windows read the printer name through a callable; here it always returns printer, which
    // is empty for no printer.
    show->printerName = preview->printerName = [printer] { return printer; };
    show->setWindowTitle(QStringLiteral("C:\\工程\\picture\\gear.bmp"));
    show->Imgbmp->SetPicture(picture);
    // The preview without a printer scales by this width: 640 pixels wide gives 640 / 800 = 0.8.
    show->resize(800, 600);
    // The preview takes its picture and size from this window.
    preview->source = show;
  }
  // The printer the windows print on, whose layout and resolution give the expected positions on
  // paper.
  QPrinter& Printer() { return print::ProgramPrinter(&top, QString()); }
};

// The printed picture as the PDF shows it, in dots from the paper's corner.
QRect PictureOnPage(const fs::path& pdf, int page, int dpi, const QRect& around) {
  const QImage rendered = print::testing::RenderPage(pdf, page, dpi, around);
  // A failed rendering gives an empty rectangle at -1,-1, which Near rejects and Describe shows.
  if (rendered.isNull()) return QRect(-1, -1, 0, 0);
  // FindColour measures inside the rendered crop; shifting by the crop's corner gives paper
  // coordinates.
  return print::testing::FindColour(rendered, kOrange).translated(around.topLeft());
}

// Where a rectangle of printer dots lies on the paper.
QRect OnPaper(QPrinter& printer, const print::Rect& dots) {
  // Printer dots count from the printable area's corner, the page layout's paint rectangle at the
  // printer's resolution; paper coordinates add that corner.
  const QPoint origin = printer.pageLayout().paintRectPixels(printer.resolution()).topLeft();
  return QRect(dots.left, dots.top, dots.width(), dots.height()).translated(origin);
}

// Compares each edge separately; the tests allow 2 dots for rounding in rendering.
bool Near(const QRect& a, const QRect& b, int slack) {
  return std::abs(a.left() - b.left()) <= slack && std::abs(a.top() - b.top()) <= slack &&
         std::abs(a.right() - b.right()) <= slack && std::abs(a.bottom() - b.bottom()) <= slack;
}

QString Describe(const QRect& r) {
  return QStringLiteral("(%1,%2 %3x%4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// A small application folder for the whole program: one library row.
struct AppFolder : testing::AppFolder {
  // ProgramWindows::Create needs a library; one row is enough.
  AppFolder() : testing::AppFolder({{"01.00.00.00", "齿轮传动", "", "", "", ""}}) {}
  const fs::path& app = path();
};

}  // namespace

class PrintWindowTest : public QObject {
  Q_OBJECT

  bool HaveScheduler() {
    // Without a scheduler the reason is logged and the caller skips.
    if (cups->running()) return true;
    qWarning("no private CUPS scheduler: %s", cups->problem().c_str());
    return false;
  }
  void EnsureQueue() {
    // The queue is added once and later tests find it present; a test that removes it makes the
    // next one add it again.
    if (print::HasPrinter()) return;
    const std::string error = cups->AddPdfQueue("PDF");
    // AddPdfQueue's result is empty on success and carries the error text otherwise.
    QVERIFY2(error.empty(), error.c_str());
  }
  // Prints from the picture window: "打印预览", then "打印" with `copies`;
  // returns the print scale the print window had.
  double PrintThroughPreview(Windows& w, int copies) {
    double scale = 0;
    ModalScript script({
        [&](QWidget* m) {
          // The preview opens modally; the print button is clicked from the event loop after this
          // step returns, so the print dialog opens inside the preview's modal loop.
          QCOMPARE(m, static_cast<QWidget*>(w.preview));
          scale = w.preview->scale;
          QTimer::singleShot(0, w.preview->btnprint, &QToolButton::click);
        },
        PrintCopies(copies),
        [&](QWidget* m) {
          // After printing the preview is the next modal; a message at this point would fail the
          // test.
          QCOMPARE(m->objectName(), QStringLiteral("frmpreview"));  // no message in between
          m->close();
        },
    });
    w.show->Bitbtn2->click();
    // QCOMPARE returns from the function it is in; the lambda keeps that return out of this
    // function, which returns a double.
    [&] { QCOMPARE(script.done(), 3u); }();
    return scale;
  }

 private slots:
  // Slots run in declaration order, so this runs before any test adds the PDF queue.
  void noPrinterBothButtonsOnlyShowTheirMessages() {
    // The printer name at start is the system's: none on an empty scheduler.
    QVERIFY(!print::HasPrinter());
    QWidget top;
    auto* show = new Tfrmshowbmp(&top);
    auto* preview = new Tfrmpreview(&top);
    QVERIFY(show->printerName().isEmpty());
    QVERIFY(preview->printerName().isEmpty());
    show->Imgbmp->SetPicture(Picture(300, 200));
    preview->source = show;
    // Three answers are offered though two messages are expected; a third would show up in seen.
    ModalScript script({Ok, Ok, Ok});
    show->btnprintset->click();
    preview->btnprint->click();
    // Time for each message to open and be answered.
    QTest::qWait(150);
    // seen records each modal as caption|text: the setup button's message, then the print
    // button's.
    QCOMPARE(script.seen, (QStringList{QStringLiteral("图形打印预览|没有安装打印机"), QStringLiteral("Zentorix|没有打印机")}));
    if (cups->running()) QVERIFY(cups->Jobs().empty());
  }

  void printWindowWithoutPrinterScalesByThePictureWindow() {
    // An empty name means no printer, so the scale follows the picture window's 800 pixels: 640 /
    // 800 = 0.8, and after the resize to 1000, 1000 / 800 = 1.25.
    Windows w{QString()};
    w.preview->resize(640, 480);
    w.preview->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.preview));
    const auto check = [&] {
      const int tb = w.preview->ToolBar1->height();
      QVERIFY(tb > 0);
      QCOMPARE(w.preview->scale, w.preview->width() / 800.0);
      QCOMPARE(w.preview->imgpreview->geometry(),
               QRect(2, tb, w.preview->width() - 4, w.preview->height() - tb));
      // Without a printer there is no page to draw.
      QVERIFY(w.preview->imgpreview->PageRect().empty());
      const double s = w.preview->scale;
      QCOMPARE(w.preview->imgpreview->PictureRect(), PreviewOf(PicturePrintRect(300, 200, s), s));
    };
    check();
    w.preview->resize(1000, 500);
    // A shown window is resized asynchronously; QTRY_COMPARE waits for it.
    QTRY_COMPARE(w.preview->width(), 1000);
    check();
    QCOMPARE(w.preview->scale, 1.25);
    w.preview->close();
  }

  void printWindowWithPrinterScalesByThePage() {
    if (!HaveScheduler()) QSKIP("no private CUPS scheduler");
    EnsureQueue();
    Windows w(QStringLiteral("PDF"));
    w.preview->resize(640, 480);
    w.preview->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.preview));
    const auto check = [&] {
      QPrinter& printer = w.Printer();
      QCOMPARE(printer.printerName(), QStringLiteral("PDF"));
      const QRect page = printer.pageLayout().paintRectPixels(printer.resolution());
      // Page size in dots against window size in pixels, in each direction; the smaller ratio is
      // the scale.
      const double s = std::min(double(page.width()) / w.preview->width(), double(page.height()) / w.preview->height());
      const int tb = w.preview->ToolBar1->height();
      QCOMPARE(w.preview->scale, s);
      QCOMPARE(w.preview->imgpreview->geometry(), QRect(2, tb, page.width() - 4, page.height() - tb));
      // The page fills the window's width or height, the picture is at 10
      // pixels from its corner, at 1 / s of its size.
      QCOMPARE(w.preview->imgpreview->PageRect(), PreviewOf({0, 0, page.width(), page.height()}, s));
      QCOMPARE(w.preview->imgpreview->PictureRect(), PreviewOf(PicturePrintRect(300, 200, s), s));
      QCOMPARE(w.preview->imgpreview->PictureRect().left, 10);
    };
    check();
    // Kept to show that landscape paper gives another scale.
    const double portrait = w.preview->scale;
    w.preview->resize(900, 300);
    QTRY_COMPARE(w.preview->width(), 900);
    check();
    // Landscape paper from the printer setup: the next showing follows it.
    w.preview->hide();
    // The printer setup dialog, answered with landscape paper.
    ModalScript script({[](QWidget* m) {
      QCOMPARE(m->windowTitle(), QStringLiteral("打印机设置"));
      auto* landscape = m->findChild<QRadioButton*>(QStringLiteral("landscape"));
      QVERIFY(landscape);
      landscape->setChecked(true);
      static_cast<QDialog*>(m)->accept();
    }});
    w.show->btnprintset->click();
    QCOMPARE(script.done(), 1u);
    // The setting is made on the printer the windows share, so the preview's next showing uses it.
    QCOMPARE(w.Printer().pageLayout().orientation(), QPageLayout::Landscape);
    w.preview->resize(640, 480);
    w.preview->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.preview));
    check();
    // Landscape swaps page width and height, so at the same window size the ratio changes.
    QVERIFY(w.preview->scale != portrait);
    w.preview->close();
  }

  void twoCopiesAreOneJobOfTwoPagesEachWithThePicture() {
    if (!HaveScheduler()) QSKIP("no private CUPS scheduler");
    EnsureQueue();
    // Two copies and then one; counting jobs before each print shows that each print is exactly
    // one job.
    for (int copies : {2, 1}) {
      const std::size_t jobs = cups->Jobs().size();
      Windows w(QStringLiteral("PDF"));
      // The print window's scale decides where the picture lands on paper.
      const double s = PrintThroughPreview(w, copies);
      QVERIFY(s > 0);
      QVERIFY2(cups->WaitUntilIdle(), cups->LogTail().c_str());
      QCOMPARE(cups->Jobs().size(), jobs + 1);
      // The newest PDF the queue wrote.
      const fs::path pdf = cups->OutputOf("PDF");
      QCOMPARE(print::testing::PdfPageCount(pdf), copies);
      QPrinter& printer = w.Printer();
      const QRect expected = OnPaper(printer, PicturePrintRect(300, 200, s));
      for (int page = 1; page <= copies; ++page) {
        // The search is limited to 100 dots around the expected place in each direction.
        const QRect found = PictureOnPage(pdf, page, printer.resolution(), expected.adjusted(-100, -100, 100, 100));
        QVERIFY2(Near(found, expected, 2), qPrintable(Describe(found) + " " + Describe(expected)));
      }
    }
  }

  void aPictureAtScaleFiveIsPrintedInto50_50_350_250() {
    if (!HaveScheduler()) QSKIP("no private CUPS scheduler");
    EnsureQueue();
    Windows w(QStringLiteral("PDF"));
    // Set directly, with the button's handler called without showing the window.
    w.preview->scale = 5;
    ModalScript script({PrintCopies(1)});
    w.preview->btnprintClick();
    QCOMPARE(script.done(), 1u);
    QVERIFY(cups->WaitUntilIdle());
    const fs::path pdf = cups->OutputOf("PDF");
    QCOMPARE(print::testing::PdfPageCount(pdf), 1);
    QPrinter& printer = w.Printer();
    // The picture's own 300 by 200 dots, with its corner 50 dots into the printable area in each
    // direction.
    const QRect expected = OnPaper(printer, {50, 50, 350, 250});
    const QRect found = PictureOnPage(pdf, 1, printer.resolution(), expected.adjusted(-100, -100, 100, 100));
    QVERIFY2(Near(found, expected, 2), qPrintable(Describe(found) + " " + Describe(expected)));
  }

  void aPrinterGoneBetweenDialogAndJobGivesAMessageAndNoJob() {
    if (!HaveScheduler()) QSKIP("no private CUPS scheduler");
    EnsureQueue();
    Windows w(QStringLiteral("PDF"));
    // The queue is removed while the dialog is open, after the copies are set; the program then
    // finds the printer gone and shows a message, answered by Ok.
    ModalScript script({PrintCopies(2, [] { QCOMPARE(cups->Remove("PDF"), std::string()); }), Ok});
    w.preview->btnprintClick();
    QCOMPARE(script.done(), 2u);
    QCOMPARE(script.seen.size(), 2);
    QVERIFY2(script.seen[1].startsWith(QStringLiteral("Zentorix|")), qPrintable(script.seen[1]));
    QVERIFY2(script.seen[1].contains(QStringLiteral("已不存在")), qPrintable(script.seen[1]));
    QVERIFY(cups->Jobs().empty());  // the scheduler has no printer, and no job
  }

  void aPictureThatIsNotThereOnlyShowsAMessage() {
    if (!HaveScheduler()) QSKIP("no private CUPS scheduler");
    EnsureQueue();
    const std::size_t jobs = cups->Jobs().size();
    // A null image and a 0 by 0 one both count as no picture.
    for (const QImage& picture : {QImage(), QImage(0, 0, QImage::Format_RGB32)}) {
      Windows w(QStringLiteral("PDF"), picture);
      ModalScript script({Ok, Ok});
      w.preview->btnprintClick();
      // Time for a print dialog to appear if one were opened.
      QTest::qWait(100);
      QCOMPARE(script.seen.size(), 1);  // the message, no print dialog
      QVERIFY2(script.seen[0].startsWith(QStringLiteral("Zentorix|图片是空的")), qPrintable(script.seen[0]));
    }
    // Neither attempt added a job.
    QCOMPARE(cups->Jobs().size(), jobs);
  }

  // "确认打印" of the collection window prints the collection file on the
  // program's printer, without a dialog, one printed line per line.
  void theRecordCollectionPrintsItsLinesOnThePrinter() {
    if (!HaveScheduler()) QSKIP("no private CUPS scheduler");
    EnsureQueue();
    AppFolder folder;
    // The whole program's windows, with the main window's printer name pointed at the queue.
    ProgramWindows w = ProgramWindows::Create(folder.app);
    TjsForm1* main = w.jsForm1.get();
    main->printerName = QStringLiteral("PDF");
    TPtForm* pt = nullptr;
    // The collection window is found among the other windows by its object name.
    for (QWidget* other : w.others)
      if (other->objectName() == QLatin1String("PtForm")) pt = static_cast<TPtForm*>(other);
    QVERIFY(pt);
    std::string collection;
    // Three entries with z = 19, 20 and 21; the page is checked for the first and the last.
    for (int i = 1; i <= 3; ++i)
      collection += CollectionEntryHead(G("齿轮分度圆直径"), "d=m*z") + G("    m=2.5\r\n    z=") +
                    std::to_string(18 + i) + "\r\n";
    // The collection is written where the session's records keep it, so the button prints these
    // three entries.
    files::WriteFileAtomic(main->Session().Records().CollectionPath(), collection);
    const std::size_t jobs = cups->Jobs().size();
    ModalScript script({Ok});
    pt->Button1->click();
    QTest::qWait(100);
    QCOMPARE(script.done(), 0u);  // no dialog, no message
    QVERIFY2(cups->WaitUntilIdle(), cups->LogTail().c_str());
    QCOMPARE(cups->Jobs().size(), jobs + 1);
    const fs::path pdf = cups->OutputOf("PDF");
    QCOMPARE(print::testing::PdfPageCount(pdf), 1);
    const std::string page = print::testing::PageText(pdf, 1);
    for (const char* expected : {"表名：齿轮分度圆直径", "条件（计算公式）：d=m*z", "z=19", "z=21"})
      QVERIFY2(page.find(expected) != std::string::npos, (std::string(expected) + " in " + page).c_str());
  }

  void theProgramsWindowsTakeThePrinterNameOfStartUp() {
    if (!HaveScheduler()) QSKIP("no private CUPS scheduler");
    EnsureQueue();
    AppFolder folder;
    ProgramWindows w = ProgramWindows::Create(folder.app);
    TjsForm1* main = w.jsForm1.get();
    QVERIFY(main->frmshowbmp);
    // At start the picture window's printer name is the main window's.
    QCOMPARE(main->frmshowbmp->printerName(), main->printerName);
    main->printerName.clear();  // the name is read from the main window on every action
    QVERIFY(main->frmshowbmp->printerName().isEmpty());
    main->printerName = QStringLiteral("PDF");
    QWidget* startUpPreview = nullptr;
    // The preview made at start is found among the other windows; it too reads the main window's
    // name.
    for (QWidget* other : w.others)
      if (other->objectName() == QLatin1String("frmpreview")) startUpPreview = other;
    QVERIFY(startUpPreview);
    QCOMPARE(static_cast<Tfrmpreview*>(startUpPreview)->printerName(), QStringLiteral("PDF"));
    main->frmshowbmp->Imgbmp->SetPicture(Picture(30, 20));
    // Bitbtn2 must open the preview made at start, with the picture window as its source and the
    // picture rectangle at its scale.
    ModalScript script({[&](QWidget* m) {
      QCOMPARE(m, startUpPreview);
      QCOMPARE(static_cast<Tfrmpreview*>(m)->source, main->frmshowbmp);
      QCOMPARE(static_cast<Tfrmpreview*>(m)->imgpreview->PictureRect(),
               PreviewOf(PicturePrintRect(30, 20, static_cast<Tfrmpreview*>(m)->scale),
                         static_cast<Tfrmpreview*>(m)->scale));
      m->close();
    }});
    main->frmshowbmp->Bitbtn2->click();
    QCOMPARE(script.done(), 1u);
  }
};

int main(int argc, char** argv) {
  // The scheduler first: from here on nothing speaks to the system's.
  print::testing::PrivateScheduler scheduler;
  cups = &scheduler;
  // The browser engine must be prepared before the application object exists.
  web::PrepareApplication();
  ui::Application app(argc, argv);
  ui::SetupFonts();
  // Without a scheduler the tests still run, and those that need a printer skip.
  if (!scheduler.running()) qWarning("no private CUPS scheduler: %s", scheduler.problem().c_str());
  PrintWindowTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "print_window_test.moc"
