/*
 * Tests the page view with the real engine module beside the test program. The first test checks
 * that a shown view with no page has mapped none of the engine's or OpenGL's libraries. It must
 * run first, because once the module is loaded it stays mapped for the rest of the process. The
 * later tests load a saved page and look for its picture on screen, print to PDF and to a PDF
 * printer, and show a missing file. Each test makes its own PageView, and main calls
 * PrepareApplication before the QApplication exists.
 */
#include <QApplication>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <QPageLayout>
#include <QPrinter>
#include <filesystem>

#include "platform/print/testing/tools.h"
#include "platform/web/pageview.h"

namespace {

// A saved page as Windows saves it: the page and its picture named by local
// file locations, the picture a 40 x 20 pure red PNG.
QByteArray SavedPage() {
  // 40 x 20 gives 800 pixels, which is where the threshold of 800 red pixels in
  // savedPageShowsItsPicture comes from: the whole picture must be on screen.
  QImage red(40, 20, QImage::Format_RGB32);
  red.fill(Qt::red);
  QByteArray png;
  QBuffer buf(&png);
  buf.open(QIODevice::WriteOnly);
  red.save(&buf, "PNG");
  QByteArray b64 = png.toBase64();
  // The HTML part is quoted-printable, so =3D stands for "=". The img names pic.png relative to
  // the page's Content-Location, so the picture only shows when that name is matched to the second
  // part's Content-Location. The final boundary ends with "--".
  QByteArray page =
      "MIME-Version: 1.0\r\n"
      "Content-Type: multipart/related; boundary=\"----=_NextPart_000\"; type=\"text/html\"\r\n\r\n"
      "------=_NextPart_000\r\n"
      "Content-Type: text/html; charset=\"utf-8\"\r\n"
      "Content-Transfer-Encoding: quoted-printable\r\n"
      "Content-Location: file:///C:/Handbook/page.htm\r\n\r\n"
      "<html><body style=3D\"margin:0\"><img src=3D\"pic.png\"></body></html>\r\n\r\n"
      "------=_NextPart_000\r\n"
      "Content-Type: image/png\r\n"
      "Content-Transfer-Encoding: base64\r\n"
      "Content-Location: file:///C:/Handbook/pic.png\r\n\r\n" +
      b64 + "\r\n\r\n------=_NextPart_000--\r\n";
  return page;
}

// The browser engine's libraries and OpenGL's drivers mapped into this
// process.
QStringList MappedEngineLibraries() {
  // Without /proc this returns a one-element list, so the comparison with an empty list fails
  // instead of passing.
  QFile maps(QStringLiteral("/proc/self/maps"));
  if (!maps.open(QIODevice::ReadOnly)) return {QStringLiteral("(no /proc/self/maps)")};
  QStringList found;
  for (const QByteArray& line : maps.readAll().split('\n')) {
    // A mapping line with a file ends in its path, which starts at the first slash. Lines without
    // a slash are left out by the contains('/') test below.
    const QString path = QString::fromLocal8Bit(line.mid(line.indexOf('/')));
    // Names match as substrings, and a library mapped in several segments is listed once because
    // of the found check.
    for (const char* lib : {"libQt6WebEngine", "libQt6Quick", "_dri.so", "libLLVM"})
      if (line.contains('/') && path.contains(QLatin1String(lib)) && !found.contains(path)) found << path;
  }
  return found;
}

// Counts strongly red pixels with loose limits, so edges blended by scaling still count, e.g.
// (230, 40, 40) counts but (200, 0, 0) does not.
int RedPixels(const QImage& im) {
  int n = 0;
  for (int y = 0; y < im.height(); ++y)
    for (int x = 0; x < im.width(); ++x) {
      QRgb c = im.pixel(x, y);
      if (qRed(c) > 200 && qGreen(c) < 60 && qBlue(c) < 60) ++n;
    }
  return n;
}

}  // namespace

class PageViewTest : public QObject {
  Q_OBJECT
 private slots:
  // Runs first: a page view that has shown no page has loaded none of the
  // engine's libraries, nor OpenGL's.
  void noEngineBeforeTheFirstPage() {
    // The view is shown and exposed, so painting an empty page view is part of what must not load
    // the engine.
    web::PageView view;
    view.resize(300, 200);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QVERIFY(!web::EngineLoaded());
    // Qt runs private slots in declaration order, and the engine stays loaded once any later test
    // loads it, so this check only holds as the first slot.
    QCOMPARE(MappedEngineLibraries(), QStringList());
  }

  void savedPageShowsItsPicture() {
    QTemporaryDir dir;
    QString path = dir.filePath("page.mht");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QByteArray original = SavedPage();
    f.write(original);
    f.close();

    web::PageView view;
    view.resize(300, 200);
    view.show();
    QVERIFY(view.view() == nullptr);  // no engine before the first page
    QSignalSpy spy(&view, &web::PageView::loadFinished);
    // Navigate loads the module and makes the view at once, through EnsureView, so both checks
    // below hold before the page has loaded.
    view.Navigate(path);
    QVERIFY(view.view() != nullptr);
    QVERIFY(web::EngineLoaded());
    QVERIFY(MappedEngineLibraries().join(' ').contains(QLatin1String("libQt6WebEngineCore")));
    // loadFinished comes later, from the engine, so the spy waits for it.
    QVERIFY(spy.wait(20000));
    QCOMPARE(spy.first().first().toBool(), true);
    // Let the engine paint the page, then look for the picture.
    int red = 0;
    // Polls up to 40 times, 100 ms apart (4 s), and stops once all 800 pixels of the picture are
    // red; margin:0 puts the picture at the view's top-left corner.
    for (int i = 0; i < 40 && red < 800; ++i) {
      QTest::qWait(100);
      red = RedPixels(view.view()->grab().toImage());
    }
    QVERIFY2(red >= 800, qPrintable(QString("red pixels: %1").arg(red)));
    // The file on disk stays as it was.
    QFile again(path);
    QVERIFY(again.open(QIODevice::ReadOnly));
    // Navigate shows a cleaned copy from its own temporary folder, so the original bytes must be
    // unchanged.
    QCOMPARE(again.readAll(), original);
  }

  // The page's own printing: as a PDF document and on a printer.
  void printsThePageToPdfAndOnAPrinter() {
    web::PageView view;
    view.resize(300, 200);
    bool answered = false, printed = true;
    // With no page shown, PageView answers false before Print returns, so no waiting is needed.
    view.Print(nullptr, [&](bool ok) { answered = true, printed = ok; });
    QVERIFY(answered && !printed);  // no page shown yet
    QSignalSpy spy(&view, &web::PageView::loadFinished);
    // ShowHtml makes the view. The 200 x 100 red block is what the printed check looks for later.
    view.ShowHtml(QStringLiteral("<html><body><h1>标准直齿圆柱齿轮</h1><p>齿距 p=πm</p><div style='width:200px;height:100px;background:#ff0000'></div></body></html>"));
    QVERIFY(spy.wait(20000));
    QTemporaryDir dir;
    const QPageLayout a4(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(15, 15, 15, 15));
    QByteArray pdf;
    bool done = false;
    view.PrintToPdf(a4, [&](const QByteArray& bytes) { pdf = bytes, done = true; });
    // QTRY_VERIFY_WITH_TIMEOUT runs the event loop while waiting, which the engine's callback
    // needs in order to arrive.
    QTRY_VERIFY_WITH_TIMEOUT(done, 20000);
    QVERIFY(pdf.startsWith("%PDF"));
    const std::filesystem::path file = dir.filePath("page.pdf").toStdString();
    {
      QFile out(QString::fromStdString(file.string()));
      QVERIFY(out.open(QIODevice::WriteOnly));
      out.write(pdf);
    }
    QCOMPARE(print::testing::PdfPageCount(file), 1);
    QVERIFY(print::testing::PageText(file, 1).find("标准直齿圆柱齿轮") != std::string::npos);

    // The printer writes a PDF file, so the result can be counted and rendered without a real
    // printer.
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    const std::filesystem::path printedFile = dir.filePath("printed.pdf").toStdString();
    printer.setOutputFileName(QString::fromStdString(printedFile.string()));
    answered = false;
    view.Print(&printer, [&](bool ok) { answered = true, printed = ok; });
    QTRY_VERIFY_WITH_TIMEOUT(answered, 20000);
    QVERIFY(printed);
    QCOMPARE(print::testing::PdfPageCount(printedFile), 1);
    // The engine prints pages as pictures: the red block is on the paper.
    const QImage page = print::testing::RenderPage(printedFile, 1, 50, QRect(0, 0, 413, 584));
    QVERIFY(!page.isNull());
    // The red block must still be red in the rendered page, since the engine prints pages as
    // pictures.
    QVERIFY(RedPixels(page) > 500);
  }

  void missingPageSaysSo() {
    web::PageView view;
    QSignalSpy spy(&view, &web::PageView::loadFinished);
    // A missing local file sets showingMissingPage at once; the notice page still loads, so
    // loadFinished still comes.
    view.Navigate(QStringLiteral("/nonexistent/folder/page.mht"));
    QVERIFY(view.showingMissingPage());
    QVERIFY(spy.wait(20000));
  }
};

int main(int argc, char** argv) {
  // The engine reads these environment settings when it starts, so they must be set before the
  // QApplication exists.
  web::PrepareApplication();
  QApplication app(argc, argv);
  PageViewTest t;
  return QTest::qExec(&t, argc, argv);
}

#include "pageview_test.moc"
