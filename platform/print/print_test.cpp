// Printing for real: to PDF files directly, and through a private CUPS
// scheduler with PDF queues, checking the produced PDF with poppler's
// tools. Where the scheduler cannot start, the tests that need it say why
// and are skipped; the PDF file tests run anyway.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QFont>
#include <QPageLayout>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QWidget>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>
#include <algorithm>

#include "platform/print/print.h"
#include "platform/print/testing/scheduler.h"
#include "platform/print/testing/tools.h"
#include "platform/text/text.h"
#include "platform/ui/ui.h"

namespace print {
namespace {
namespace fs = std::filesystem;
using testing::PrivateScheduler;
using text::G;

// The one colour every test picture is filled with; PictureOnPage finds where a picture landed by
// looking for this colour in a rendered page.
const QRgb kOrange = qRgb(230, 120, 20);

// A solid orange picture in RGB32, so however it is stretched or squeezed, every dot it covers has
// the same colour, and the bounds of that colour are the rectangle it was drawn into.
QImage Picture(int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(kOrange);
  return image;
}

// A folder for the test's files, removed at the end.
struct TempFolder {
  fs::path path;
  // mkdtemp replaces the trailing XXXXXX in place, so it needs the writable buffer of a
  // std::string rather than a literal; it creates a new folder of its own for each TempFolder.
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "print_test_XXXXXX").string();
    path = ::mkdtemp(pattern.data());
  }
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  ~TempFolder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

// Sends the printer's output to a PDF file on A4 with no margins, so the printable area's corner
// is the paper's corner and the dots given to PrintPicture are the dots PictureOnPage measures
// from the paper's corner.
void ToPdf(QPrinter& printer, const fs::path& file, int dpi) {
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(QString::fromStdString(file.string()));
  printer.setResolution(dpi);
  printer.setPageSize(QPageSize(QPageSize::A4));
  printer.setPageMargins(QMarginsF(0, 0, 0, 0));
}

// Where the picture of a page shows when the page is rendered at the
// printer's resolution, in dots from the paper's corner.
QRect PictureOnPage(const fs::path& pdf, int page, int dpi, const QRect& around) {
  // Only the `around` part of the page is rendered; FindColour reports bounds within that crop, so
  // they are moved back by its top left. A page that cannot be rendered gives a rectangle left of
  // and above the paper, so Near fails against any rectangle the tests expect.
  const QImage rendered = testing::RenderPage(pdf, page, dpi, around);
  if (rendered.isNull()) return QRect(-1, -1, 0, 0);
  return testing::FindColour(rendered, kOrange).translated(around.topLeft());
}

// Compares all four edges, each within `slack` dots. Since QRect's right and bottom are left +
// width - 1 and top + height - 1, this also checks the size: found 49,50 301x200 against 50,50
// 300x200 with slack 1 differs by 1 on the left and 0 elsewhere, so it is near.
bool Near(const QRect& a, const QRect& b, int slack) {
  return std::abs(a.left() - b.left()) <= slack && std::abs(a.top() - b.top()) <= slack &&
         std::abs(a.right() - b.right()) <= slack && std::abs(a.bottom() - b.bottom()) <= slack;
}

// Lines that say which line they are: "第007行 ..." in GBK.
std::vector<std::string> NumberedLines(int count) {
  std::vector<std::string> lines;
  for (int i = 1; i <= count; ++i) {
    char number[16];
    std::snprintf(number, sizeof number, "%03d", i);
    lines.push_back(G("第") + number + G("行  齿轮模数 m=2.5  齿数 z=40  分度圆直径 d=m*z"));
  }
  return lines;
}

// A font sized in screen pixels, the way windows size their fonts; 16 pixels at 96 dpi is a sixth
// of an inch, which PrinterFont prints as 12 points.
QFont ListFont() {
  QFont font(QStringLiteral("宋体"));
  font.setPixelSize(16);
  return font;
}

// The line numbers ("第007行") on a page of the PDF, in order.
std::vector<int> LineNumbersOn(const fs::path& pdf, int page) {
  // The page's text is searched as UTF-8 bytes; std::regex matches the Chinese characters byte by
  // byte, and the numbers come back in the order they appear in the text.
  const std::string text = testing::PageText(pdf, page);
  const std::regex number("第([0-9]{3})行");
  std::vector<int> found;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), number); it != std::sregex_iterator(); ++it)
    found.push_back(std::stoi((*it)[1].str()));
  return found;
}

// The 1-based numbers of `count` lines or rows beginning at the 0-based index `first`: Range(0, 3)
// is {1, 2, 3}, and Range(55, 5) is {56, ..., 60}.
std::vector<int> Range(std::size_t first, std::size_t count) {
  std::vector<int> r;
  for (std::size_t i = 0; i < count; ++i) r.push_back(static_cast<int>(first + i + 1));
  return r;
}

// Every line on its page, in order, each page with its footer.
void ExpectPagesOfLines(const fs::path& pdf, int copies, const std::vector<PageLines>& pages) {
  // Copies follow one another, each with all of its pages, so copy c's page p is page c × pages +
  // p + 1: with 2 copies of 3 pages, the second copy starts on page 4. The footer counts pages
  // within one copy, so page 4 is again "page 1 of 3".
  ASSERT_EQ(testing::PdfPageCount(pdf), copies * static_cast<int>(pages.size()));
  for (int copy = 0; copy < copies; ++copy) {
    for (std::size_t p = 0; p < pages.size(); ++p) {
      const int page = copy * static_cast<int>(pages.size()) + static_cast<int>(p) + 1;
      EXPECT_EQ(LineNumbersOn(pdf, page), Range(pages[p].first, pages[p].count)) << "page " << page;
      EXPECT_NE(testing::PageText(pdf, page).find(text::GbkToUtf8(PageFooter(static_cast<int>(p) + 1,
                                                                              static_cast<int>(pages.size())))),
                std::string::npos)
          << "footer of page " << page;
    }
  }
}

// ---------------------------------------------------------------- PDF files

TEST(PrintToPdf, APictureIsDrawnStretchedIntoItsRectangleOfDots) {
  // A Rect is given as left, top, right and bottom, with width right - left: {50, 50, 350, 250} is
  // 300 by 200 dots.
  struct Case {
    QSize picture;
    Rect dots;
  };
  const Case cases[] = {
      {{300, 200}, {50, 50, 350, 250}},    // its own size
      {{30, 20}, {100, 40, 400, 240}},     // stretched
      {{300, 200}, {13, 27, 163, 227}},    // squeezed
  };
  for (const Case& c : cases) {
    TempFolder dir;
    const fs::path pdf = dir.path / "picture.pdf";
    // ToPdf sets the resolution explicitly at 600 dpi. The rendered area of 600 by 400 dots takes
    // in the farthest rectangle here, which ends at 400, 250.
    QPrinter printer(QPrinter::HighResolution);
    ToPdf(printer, pdf, 600);
    const Outcome o = PrintPicture(printer, Picture(c.picture.width(), c.picture.height()), c.dots, 1,
                                   QStringLiteral("附图"));
    ASSERT_TRUE(o.ok()) << o.message.toStdString();
    ASSERT_EQ(testing::PdfPageCount(pdf), 1);
    const QRect expected(c.dots.left, c.dots.top, c.dots.width(), c.dots.height());
    const QRect found = PictureOnPage(pdf, 1, 600, QRect(0, 0, 600, 400));
    EXPECT_TRUE(Near(found, expected, 1)) << found.x() << "," << found.y() << " " << found.width() << "x"
                                          << found.height();
  }
}

TEST(PrintToPdf, EveryCopyIsAPageOfOneDocumentWithThePicture) {
  // One, two and three copies: each copy must be a page of the same file, with the picture in the
  // same place on every page.
  for (int copies : {1, 2, 3}) {
    TempFolder dir;
    const fs::path pdf = dir.path / "copies.pdf";
    QPrinter printer(QPrinter::HighResolution);
    ToPdf(printer, pdf, 300);
    ASSERT_TRUE(PrintPicture(printer, Picture(300, 200), {50, 50, 350, 250}, copies, QStringLiteral("附图")).ok());
    ASSERT_EQ(testing::PdfPageCount(pdf), copies);
    for (int page = 1; page <= copies; ++page)
      EXPECT_TRUE(Near(PictureOnPage(pdf, page, 300, QRect(0, 0, 400, 300)), QRect(50, 50, 300, 200), 1))
          << "copy " << page;
  }
}

// Three ways to fail: a null image, an image of zero size, and a rectangle of zero width (left and
// right both 50). Two copies are asked for, and still no file may appear, because the check comes
// before any job.
TEST(PrintToPdf, APictureThatIsNotThereStartsNoJob) {
  struct Case {
    const char* what;
    QImage picture;
    Rect dots;
  };
  const Case cases[] = {
      {"not decoded", QImage(), {50, 50, 350, 250}},
      {"zero size", QImage(0, 0, QImage::Format_RGB32), {50, 50, 350, 250}},
      {"nowhere to go", Picture(300, 200), {50, 50, 50, 250}},
  };
  for (const Case& c : cases) {
    TempFolder dir;
    const fs::path pdf = dir.path / "bad.pdf";
    QPrinter printer(QPrinter::HighResolution);
    ToPdf(printer, pdf, 300);
    const Outcome o = PrintPicture(printer, c.picture, c.dots, 2, QStringLiteral("附图"));
    EXPECT_EQ(o.status, Status::BadPicture) << c.what;
    EXPECT_FALSE(o.message.isEmpty()) << c.what;
    EXPECT_FALSE(fs::exists(pdf)) << c.what;
  }
}

// The folder "missing" does not exist, so the PDF file cannot be opened; the job fails to start
// and the message names the file. PrintLines on the same printer fails in the same way.
TEST(PrintToPdf, AFileThatCannotBeWrittenIsReported) {
  TempFolder dir;
  QPrinter printer(QPrinter::HighResolution);
  ToPdf(printer, dir.path / "missing" / "out.pdf", 300);
  const Outcome o = PrintPicture(printer, Picture(30, 20), {50, 50, 80, 70}, 1, QStringLiteral("附图"));
  EXPECT_EQ(o.status, Status::Failed);
  EXPECT_TRUE(o.message.contains(QStringLiteral("out.pdf"))) << o.message.toStdString();
  const Outcome t = PrintLines(printer, NumberedLines(3), ListFont(), QStringLiteral("列表"));
  EXPECT_EQ(t.status, Status::Failed);
}

// 150 lines on A4 at 600 dpi, checked page by page against the breaks that BreakIntoPages computes
// for the layout's lines per page.
TEST(PrintToPdf, OneHundredFiftyGbkLinesBreakIntoNumberedPages) {
  TempFolder dir;
  const fs::path pdf = dir.path / "lines.pdf";
  QPrinter printer(QPrinter::HighResolution);
  ToPdf(printer, pdf, 600);
  const TextPageLayout layout = TextLayoutFor(printer, ListFont());
  // A 12 point line on A4 less 3 cm: some 50 to 60 lines a page.
  EXPECT_GE(layout.linesPerPage, 45);
  EXPECT_LE(layout.linesPerPage, 65);
  const Outcome o = PrintLines(printer, NumberedLines(150), ListFont(), QStringLiteral("查询结果"));
  ASSERT_TRUE(o.ok()) << o.message.toStdString();
  const std::vector<PageLines> pages = BreakIntoPages(150, layout.linesPerPage);
  // The page count is 150 divided by lines per page, rounded up: at 55 lines a page, (150 + 54) /
  // 55 = 3 pages, of 55, 55 and 40 lines.
  EXPECT_EQ(pages.size(), (150 + static_cast<std::size_t>(layout.linesPerPage) - 1) / layout.linesPerPage);
  ExpectPagesOfLines(pdf, 1, pages);
  // The Chinese text is there as text, not only as shapes.
  EXPECT_NE(testing::PageText(pdf, 1).find("齿轮模数 m=2.5"), std::string::npos);
}

// One full page plus five lines makes two pages, the second with lines perPage + 1 to perPage + 5;
// with two copies the file must hold pages 1, 2, 1, 2, each with its own footer.
TEST(PrintToPdf, CopiesOfALineListAreCompleteAndInOrder) {
  TempFolder dir;
  const fs::path pdf = dir.path / "copies.pdf";
  QPrinter printer(QPrinter::HighResolution);
  ToPdf(printer, pdf, 300);
  const int perPage = TextLayoutFor(printer, ListFont()).linesPerPage;
  ASSERT_TRUE(PrintLines(printer, NumberedLines(perPage + 5), ListFont(), QStringLiteral("列表"), 2).ok());
  ExpectPagesOfLines(pdf, 2, BreakIntoPages(static_cast<std::size_t>(perPage) + 5, perPage));
}

TEST(PrintToPdf, AFontInScreenPixelsPrintsAtTheSameSizeOnPaper) {
  QFont pixels(QStringLiteral("宋体"));
  pixels.setPixelSize(16);
  // A pixel size is converted (16 px becomes 12 points), and a point size is kept as it is.
  EXPECT_DOUBLE_EQ(PrinterFont(pixels).pointSizeF(), 12);
  QFont points(QStringLiteral("宋体"), 10);
  EXPECT_DOUBLE_EQ(PrinterFont(points).pointSizeF(), 10);
  // Twice the resolution, twice the dots per line.
  QPrinter at300(QPrinter::HighResolution), at600(QPrinter::HighResolution);
  TempFolder dir;
  ToPdf(at300, dir.path / "a.pdf", 300);
  ToPdf(at600, dir.path / "b.pdf", 600);
  // Line heights are in printer dots, so they scale with the resolution; 300 × 12 / 72 = 50 dots,
  // and the tolerance allows for the font's leading.
  const int h300 = TextLayoutFor(at300, pixels).lineHeight, h600 = TextLayoutFor(at600, pixels).lineHeight;
  EXPECT_NEAR(h600, 2 * h300, 2);
  EXPECT_NEAR(h300, 300 * 12 / 72, 25);  // a 12 point line is about 50 dots at 300 dpi, with leading
}

TEST(PrintToPdf, NoLinesStartNoJob) {
  TempFolder dir;
  const fs::path pdf = dir.path / "none.pdf";
  QPrinter printer(QPrinter::HighResolution);
  ToPdf(printer, pdf, 300);
  // An empty list is refused before any job starts, so no file is created.
  EXPECT_EQ(PrintLines(printer, {}, ListFont(), QStringLiteral("列表")).status, Status::NothingToPrint);
  EXPECT_FALSE(fs::exists(pdf));
}

// A gear table as the handbook shows it: two title levels, 9 columns, row
// i (from 1) saying which it is in its first column ("r0007").
TableText GearTable(std::size_t rows) {
  // Titles with '|' carry a group title ("直径") over a column's own title, as TitleParts splits
  // them; keyColumns = 1 makes the first column the key, which must be repeated on every band of
  // columns.
  TableText t;
  t.titles = {G("模数 m/mm"), G("齿数 z"), G("直径|分度圆直径 d/mm"), G("直径|齿顶圆直径 da/mm"),
              G("直径|齿根圆直径 df/mm"), G("直径|基圆直径 db/mm"), G("齿距 p/mm"), G("全齿高 h/mm"), G("模数系列")};
  t.widths = {12, 8, 20, 20, 20, 20, 10, 12, 10};
  t.numeric = {true, true, true, true, true, true, true, true, false};
  t.keyColumns = 1;
  t.rows = rows;
  // Row 0 gives "r0001" in column 0, column 8 gives the same GBK text on every row, and every
  // other column gives column × 10 + 7, so column 3 reads "37".
  t.cell = [](std::size_t row, std::size_t column) -> std::string {
    char buf[16];
    std::snprintf(buf, sizeof buf, "r%04zu", row + 1);
    if (column == 0) return buf;
    if (column == 8) return G("第Ⅰ系列");
    return std::to_string(column * 10 + 7);
  };
  return t;
}

// The row numbers ("r0007") on a page, in order.
std::vector<int> RowNumbersOn(const fs::path& pdf, int page) {
  // Four digits, matching the "r%04zu" the key column prints, read in page order.
  const std::string text = testing::PageText(pdf, page);
  const std::regex number("r([0-9]{4})");
  std::vector<int> found;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), number); it != std::sregex_iterator(); ++it)
    found.push_back(std::stoi((*it)[1].str()));
  return found;
}

bool Has(const std::string& haystack, const char* utf8) { return haystack.find(utf8) != std::string::npos; }

TEST(PrintToPdf, ATablePrintsItsRowsUnderItsTitlesOnEveryPage) {
  // The layout is computed with the same TableSpecFor and LayOutTable calls printing relies on, so
  // the PDF's page count, each page's rows and each page's band can be checked against it.
  // ContinueColumns keeps full size across two or more bands; ScaleToWidth shrinks to a single
  // band.
  for (TableFit fit : {TableFit::ContinueColumns, TableFit::ScaleToWidth}) {
    TempFolder dir;
    const fs::path pdf = dir.path / "table.pdf";
    QPrinter printer(QPrinter::HighResolution);
    ToPdf(printer, pdf, 300);
    Document doc;
    doc.AddTable(GearTable(130), fit);
    const TableLayout layout = LayOutTable(TableSpecFor(printer, GearTable(130), fit, ListFont()));
    // 154 characters of columns do not fit A4's width in a 12 point font.
    if (fit == TableFit::ContinueColumns) {
      EXPECT_EQ(layout.scale, 1.0);
      EXPECT_GE(layout.bands.size(), 2u);
    } else {
      EXPECT_LT(layout.scale, 0.9);
      EXPECT_EQ(layout.bands.size(), 1u);
    }
    const Outcome o = PrintDocument(printer, doc, ListFont(), QStringLiteral("齿轮"));
    ASSERT_TRUE(o.ok()) << o.message.toStdString();
    ASSERT_EQ(testing::PdfPageCount(pdf), static_cast<int>(layout.pages.size()));
    for (std::size_t p = 0; p < layout.pages.size(); ++p) {
      const int page = static_cast<int>(p) + 1;
      const TablePage& tp = layout.pages[p];
      const ColumnBand& band = layout.bands[tp.band];
      const std::string text = testing::PageText(pdf, page);
      // The rows of the page, named by the key column on every page.
      EXPECT_EQ(RowNumbersOn(pdf, page), Range(tp.firstRow, tp.rowCount)) << page;
      // Pages of a later band of columns repeat the key column, so their rows can still be told
      // apart.
      if (tp.band > 0) {
        EXPECT_EQ(band.keys, 1u) << page;
      }
      // The titles of the band's columns, the group title over the diameters.
      for (std::size_t c : band.columns()) {
        // GearTable(0) is used only for its titles; a column's group title and its own title must
        // both be on the page.
        const std::vector<std::string> parts = TitleParts(GearTable(0).titles[c]);
        for (const std::string& part : parts)
          EXPECT_TRUE(Has(text, text::GbkToUtf8(part).c_str())) << "page " << page << ": " << text::GbkToUtf8(part);
      }
      EXPECT_TRUE(Has(text, text::GbkToUtf8(PageFooter(page, static_cast<int>(layout.pages.size()))).c_str()))
          << "footer of page " << page;
    }
  }
}

// Three parts, three pages: the table on page 1, the text on page 2 and the picture on page 3.
TEST(PrintToPdf, ADocumentPutsEachPartOnPagesOfItsOwn) {
  TempFolder dir;
  const fs::path pdf = dir.path / "doc.pdf";
  QPrinter printer(QPrinter::HighResolution);
  ToPdf(printer, pdf, 300);
  Document doc;
  doc.AddTable(GearTable(3), TableFit::ScaleToWidth);
  // One paragraph far wider than the page: wrapped, not cut.
  QString note = QStringLiteral("按α=20°、齿顶高系数ha*=1、顶隙系数c*=0.25计算。");
  for (int i = 0; i < 5; ++i) note += QStringLiteral("模数取GB/T 1357—2008的第Ⅰ、Ⅱ系列（1～50 mm），齿数17～50。");
  note += QStringLiteral("\r\n末行");
  doc.AddText(note);
  doc.AddPicture(Picture(30, 20));
  const Outcome o = PrintDocument(printer, doc, ListFont(), QStringLiteral("文档"));
  ASSERT_TRUE(o.ok()) << o.message.toStdString();
  ASSERT_EQ(testing::PdfPageCount(pdf), 3);
  EXPECT_EQ(RowNumbersOn(pdf, 1), Range(0, 3));
  std::string words = testing::PageText(pdf, 2);
  // Wrapping breaks the paragraph across lines of the extracted text, so newlines are removed
  // before searching for words that may straddle a break.
  words.erase(std::remove(words.begin(), words.end(), '\n'), words.end());
  EXPECT_TRUE(Has(words, "（1～50 mm），齿数17～50。")) << words;
  EXPECT_TRUE(Has(words, "末行")) << words;
  EXPECT_TRUE(Has(words, text::GbkToUtf8(PageFooter(2, 3)).c_str())) << words;
  // The picture scaled to the text's width, keeping its proportions.
  const TextPageLayout text = TextLayoutFor(printer, ListFont());
  // The 30 by 20 picture is scaled up to the width of the text body and keeps its 3:2 shape. The
  // whole A4 page is rendered at 300 dpi (2480 by 3508 dots) to find it, with 3 dots of slack for
  // scaling.
  const Rect placed = FitPicture(text.body, 30, 20);
  EXPECT_EQ(placed.width(), text.body.width());
  const QRect found = PictureOnPage(pdf, 3, 300, QRect(0, 0, 2480, 3508));
  EXPECT_TRUE(Near(found, QRect(placed.left, placed.top, placed.width(), placed.height()), 3))
      << found.x() << "," << found.y() << " " << found.width() << "x" << found.height();
}

TEST(PrintToPdf, AnEmptyDocumentOrABadPictureStartsNoJob) {
  TempFolder dir;
  const fs::path pdf = dir.path / "none.pdf";
  QPrinter printer(QPrinter::HighResolution);
  ToPdf(printer, pdf, 300);
  // An empty document is refused first. A bad picture behind a good text part is still found
  // before any job starts, so neither call leaves a file; WriteDocumentPdf checks the picture the
  // same way.
  EXPECT_EQ(PrintDocument(printer, Document(), ListFont(), QStringLiteral("空")).status, Status::NothingToPrint);
  Document bad;
  bad.AddText(QStringLiteral("说明"));
  bad.AddPicture(QImage());
  EXPECT_EQ(PrintDocument(printer, bad, ListFont(), QStringLiteral("坏")).status, Status::BadPicture);
  EXPECT_FALSE(fs::exists(pdf));
  EXPECT_EQ(WriteDocumentPdf(printer, bad, ListFont(), QStringLiteral("坏"),
                             QString::fromStdString((dir.path / "bad.pdf").string())).status,
            Status::BadPicture);
  EXPECT_FALSE(fs::exists(dir.path / "bad.pdf"));
}

// A file already at the target must stay "old" until the new PDF is complete. The printer is never
// set to PDF output, because WriteDocumentPdf takes only its paper and orientation.
TEST(PrintToPdf, APdfFileIsReplacedOnlyWhenComplete) {
  TempFolder dir;
  const fs::path file = dir.path / "齿轮.pdf";
  { std::ofstream(file) << "old"; }
  QPrinter printer(QPrinter::HighResolution);
  printer.setPageSize(QPageSize(QPageSize::A4));
  Document doc;
  doc.AddTable(GearTable(100), TableFit::ScaleToWidth);
  const Outcome o = WriteDocumentPdf(printer, doc, ListFont(), QStringLiteral("齿轮"), QString::fromStdString(file.string()));
  ASSERT_TRUE(o.ok()) << o.message.toStdString();
  EXPECT_GE(testing::PdfPageCount(file), 2);
  EXPECT_EQ(RowNumbersOn(file, 1).front(), 1);
  // Nothing but the file is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);
  // A folder that is not there: a message, nothing written.
  const Outcome missing = WriteDocumentPdf(printer, doc, ListFont(), QStringLiteral("齿轮"),
                                           QString::fromStdString((dir.path / "gone" / "x.pdf").string()));
  EXPECT_EQ(missing.status, Status::Failed);
  EXPECT_TRUE(missing.message.contains(QStringLiteral("x.pdf"))) << missing.message.toStdString();
}

// ---------------------------------------------------------------- CUPS

class PrintThroughCups : public ::testing::Test {
 protected:
  void SetUp() override {
    // Tests of this fixture are skipped, with the scheduler's reason, when it did not start.
    if (!cups.running()) GTEST_SKIP() << "no private CUPS scheduler: " << cups.problem();
  }
  void AddPdfQueue(const std::string& name) {
    const std::string error = cups.AddPdfQueue(name);
    ASSERT_TRUE(error.empty()) << error;
  }
  // The printer as a program sets it up for a queue.
  void Use(QPrinter& printer, const std::string& queue) {
    // Naming a queue keeps the printer's output native, so jobs go to the spooler and not to a
    // file.
    printer.setPrinterName(QString::fromStdString(queue));
    ASSERT_EQ(printer.printerName().toStdString(), queue);
    ASSERT_EQ(printer.outputFormat(), QPrinter::NativeFormat);
  }
  // Where a picture at `dots` lands on the paper: the printable area's
  // corner is the origin of the printer's coordinates.
  static QRect OnPaper(const QPrinter& printer, const Rect& dots) {
    // paintRectPixels at the printer's resolution gives the printable area in dots, and its top
    // left is where the printer's origin sits on the paper. For example, with the origin at 100,
    // 100, dots {50, 50, 350, 250} land at 150, 150, 300 by 200.
    const QPoint origin = printer.pageLayout().paintRectPixels(printer.resolution()).topLeft();
    return QRect(dots.left, dots.top, dots.width(), dots.height()).translated(origin);
  }
  PrivateScheduler cups;
};

TEST_F(PrintThroughCups, WithoutQueuesThereIsNoPrinter) {
  // The fixture's scheduler starts with no queues, so all three views of the system agree that
  // there is no printer.
  EXPECT_FALSE(HasPrinter());
  EXPECT_TRUE(DefaultPrinterName().isEmpty());
  EXPECT_TRUE(QPrinterInfo::availablePrinterNames().isEmpty());
}

TEST_F(PrintThroughCups, TheProgramsPrinterIsTheDefaultOrTheFirst) {
  // Beta is added before Alpha and neither is the default, so DefaultPrinterName must fall back to
  // the first printer in Qt's list, whichever that is. After SetDefault, the named queue wins.
  AddPdfQueue("Beta");
  AddPdfQueue("Alpha");
  EXPECT_TRUE(HasPrinter());
  const QStringList available = QPrinterInfo::availablePrinterNames();
  ASSERT_EQ(available.size(), 2);
  EXPECT_EQ(DefaultPrinterName(), available.first());
  ASSERT_EQ(cups.SetDefault("Beta"), "");
  EXPECT_EQ(DefaultPrinterName(), QStringLiteral("Beta"));
  ASSERT_EQ(cups.SetDefault("Alpha"), "");
  EXPECT_EQ(DefaultPrinterName(), QStringLiteral("Alpha"));
}

// The resolution a queue's driver file names as its default.
int DriverDefaultResolution(const PrivateScheduler& cups, const std::string& queue) {
  // Reads the queue's driver file that the private scheduler keeps in its folder. rfind(key, 0) ==
  // 0 tests whether a line begins with the key, and atoi skips the space and stops at "dpi". The
  // result is 0 when the key is missing, which the test rejects.
  std::ifstream ppd(cups.folder() / "ppd" / (queue + ".ppd"));
  const std::string key = "*DefaultResolution:";
  for (std::string line; std::getline(ppd, line);)
    if (line.rfind(key, 0) == 0) return std::atoi(line.c_str() + key.size());  // " 600dpi"
  return 0;
}

TEST_F(PrintThroughCups, AProgramHasOnePrinterAtItsDriversResolution) {
  AddPdfQueue("PDF");
  const int dpi = DriverDefaultResolution(cups, "PDF");
  ASSERT_GT(dpi, 0);
  QWidget top;
  // The nested widgets all share one top window, so every lookup from them must find the same
  // printer.
  auto* window = new QWidget(&top);
  auto* control = new QWidget(window);
  QPrinter& printer = ProgramPrinter(control, QStringLiteral("PDF"));
  EXPECT_EQ(printer.printerName(), QStringLiteral("PDF"));
  EXPECT_EQ(printer.resolution(), dpi);
  // Every window of the program finds the same printer; the name counts
  // only the first time.
  EXPECT_EQ(&ProgramPrinter(&top, QString()), &printer);
  EXPECT_EQ(&ProgramPrinter(window, QStringLiteral("Other")), &printer);
  EXPECT_EQ(printer.printerName(), QStringLiteral("PDF"));
  QWidget otherProgram;
  // A separate top-level widget counts as another program and gets a printer of its own.
  EXPECT_NE(&ProgramPrinter(&otherProgram, QStringLiteral("PDF")), &printer);
  // Without a name, the system's printer.
  AddPdfQueue("Second");
  ASSERT_EQ(cups.SetDefault("Second"), "");
  QWidget third;
  // A new top window with no name takes the system's current default, which is now Second.
  EXPECT_EQ(ProgramPrinter(&third, QString()).printerName(), QStringLiteral("Second"));
}

TEST_F(PrintThroughCups, TwoCopiesOfAPictureAreOneJobOfTwoPages) {
  AddPdfQueue("PDF");
  // A two-copy job runs before a one-copy job on the same queue. Jobs are counted relative to
  // jobsBefore because the scheduler also lists the earlier job.
  for (int copies : {2, 1}) {
    const std::size_t jobsBefore = cups.Jobs().size();
    QPrinter printer(QPrinter::HighResolution);
    Use(printer, "PDF");
    const Rect dots{50, 50, 350, 250};
    const Outcome o = PrintPicture(printer, Picture(300, 200), dots, copies, QStringLiteral("附图"));
    ASSERT_TRUE(o.ok()) << o.message.toStdString();
    ASSERT_TRUE(cups.WaitUntilIdle()) << cups.LogTail();
    EXPECT_EQ(cups.Jobs().size(), jobsBefore + 1);
    const fs::path pdf = cups.OutputOf("PDF");
    ASSERT_EQ(testing::PdfPageCount(pdf), copies) << cups.LogTail();
    const QRect expected = OnPaper(printer, dots);
    for (int page = 1; page <= copies; ++page) {
      // The picture is searched for within 100 dots around where it should land; the spooler's PDF
      // is checked with 2 dots of slack.
      const QRect found = PictureOnPage(pdf, page, printer.resolution(), expected.adjusted(-100, -100, 100, 100));
      EXPECT_TRUE(Near(found, expected, 2))
          << "page " << page << ": " << found.x() << "," << found.y() << " " << found.width() << "x" << found.height()
          << ", expected " << expected.x() << "," << expected.y();
    }
  }
}

// 150 lines must become a single job whose pages break exactly as BreakIntoPages says for this
// printer's layout.
TEST_F(PrintThroughCups, OneHundredFiftyGbkLinesAreOneJobOfNumberedPages) {
  AddPdfQueue("PDF");
  QPrinter printer(QPrinter::HighResolution);
  Use(printer, "PDF");
  const int perPage = TextLayoutFor(printer, ListFont()).linesPerPage;
  const Outcome o = PrintLines(printer, NumberedLines(150), ListFont(), QStringLiteral("打印汇集"));
  ASSERT_TRUE(o.ok()) << o.message.toStdString();
  ASSERT_TRUE(cups.WaitUntilIdle()) << cups.LogTail();
  EXPECT_EQ(cups.Jobs().size(), 1u);
  ExpectPagesOfLines(cups.OutputOf("PDF"), 1, BreakIntoPages(150, perPage));
}

TEST_F(PrintThroughCups, APrinterGoneSinceTheDialogGivesAMessageAndNoJob) {
  AddPdfQueue("PDF");
  QPrinter printer(QPrinter::HighResolution);
  Use(printer, "PDF");
  // The queue is removed after the printer was set up, as when a printer disappears between the
  // dialog and printing. Both kinds of job must then say so, naming the printer, without starting
  // a job.
  ASSERT_EQ(cups.Remove("PDF"), "");
  const Outcome picture = PrintPicture(printer, Picture(300, 200), {50, 50, 350, 250}, 2, QStringLiteral("附图"));
  EXPECT_EQ(picture.status, Status::PrinterGone);
  EXPECT_TRUE(picture.message.contains(QStringLiteral("PDF"))) << picture.message.toStdString();
  EXPECT_TRUE(picture.message.contains(QStringLiteral("已不存在"))) << picture.message.toStdString();
  const Outcome lines = PrintLines(printer, NumberedLines(5), ListFont(), QStringLiteral("列表"));
  EXPECT_EQ(lines.status, Status::PrinterGone);
  EXPECT_TRUE(cups.Jobs().empty());
}

TEST_F(PrintThroughCups, ARefusedJobIsReportedAndLeavesNoJob) {
  AddPdfQueue("PDF");
  // A queue that rejects jobs: the refusal is reported and no job is queued. Once cupsaccept runs,
  // the same QPrinter object prints without being set up again.
  ASSERT_EQ(cups.Reject("PDF"), "");
  QPrinter printer(QPrinter::HighResolution);
  Use(printer, "PDF");
  const Outcome o = PrintPicture(printer, Picture(300, 200), {50, 50, 350, 250}, 1, QStringLiteral("附图"));
  EXPECT_EQ(o.status, Status::Refused);
  EXPECT_TRUE(o.message.contains(QStringLiteral("拒绝"))) << o.message.toStdString();
  EXPECT_TRUE(cups.Jobs().empty());
  // Accepting again, the same printer object prints.
  ASSERT_EQ(testing::Run("cupsaccept", {"PDF"}).exitCode, 0);
  EXPECT_TRUE(PrintPicture(printer, Picture(300, 200), {50, 50, 350, 250}, 1, QStringLiteral("附图")).ok());
  ASSERT_TRUE(cups.WaitUntilIdle());
  EXPECT_EQ(cups.Jobs().size(), 1u);
}

TEST_F(PrintThroughCups, ABadPictureStartsNoJob) {
  AddPdfQueue("PDF");
  QPrinter printer(QPrinter::HighResolution);
  Use(printer, "PDF");
  // Both a null picture and a zero-sized one are refused through the spooler too, as is an empty
  // list of lines.
  EXPECT_EQ(PrintPicture(printer, QImage(), {50, 50, 350, 250}, 1, QStringLiteral("附图")).status,
            Status::BadPicture);
  EXPECT_EQ(PrintPicture(printer, QImage(0, 0, QImage::Format_RGB32), {50, 50, 350, 250}, 1,
                         QStringLiteral("附图")).status,
            Status::BadPicture);
  EXPECT_EQ(PrintLines(printer, {}, ListFont(), QStringLiteral("列表")).status, Status::NothingToPrint);
  EXPECT_TRUE(cups.Jobs().empty());
}

TEST_F(PrintThroughCups, AJobDrawnBySomethingElseIsCheckedBeforeAndAfter) {
  AddPdfQueue("PDF");
  QPrinter printer(QPrinter::HighResolution);
  Use(printer, "PDF");
  int runs = 0;
  // Counts its runs, so the test can tell whether PrintWith called it at all. Returning false when
  // the painter cannot begin is how it says it could not print.
  const auto draw = [&](QPrinter& p) {
    ++runs;
    QPainter painter;
    if (!painter.begin(&p)) return false;
    painter.fillRect(QRect(50, 50, 300, 200), kOrange);
    painter.end();
    return true;
  };
  const Outcome o = PrintWith(printer, QStringLiteral("网页"), draw);
  ASSERT_TRUE(o.ok()) << o.message.toStdString();
  // PrintWith names the job itself before `run` draws.
  EXPECT_EQ(printer.docName(), QStringLiteral("网页"));
  ASSERT_TRUE(cups.WaitUntilIdle()) << cups.LogTail();
  EXPECT_EQ(cups.Jobs().size(), 1u);
  EXPECT_EQ(testing::PdfPageCount(cups.OutputOf("PDF")), 1);
  // What could not print is reported as a job that could not start.
  EXPECT_EQ(PrintWith(printer, QStringLiteral("网页"), [](QPrinter&) { return false; }).status, Status::Failed);
  // A printer gone: no message from the drawing, no job.
  ASSERT_EQ(cups.Remove("PDF"), "");
  runs = 0;
  // The printer is checked before `run`, so a printer that is gone gives PrinterGone while runs
  // stays 0.
  EXPECT_EQ(PrintWith(printer, QStringLiteral("网页"), draw).status, Status::PrinterGone);
  EXPECT_EQ(runs, 0);
}

TEST_F(PrintThroughCups, ThePictureSurvivesTheCupsPdfDriver) {
  // Uses the real cups-pdf driver when it can be installed, and is skipped otherwise.
  const std::string error = cups.AddCupsPdfQueue("CUPS-PDF");
  if (!error.empty()) GTEST_SKIP() << error;
  QPrinter printer(QPrinter::HighResolution);
  Use(printer, "CUPS-PDF");
  // A job name unique to this process, so TakeCupsPdfOutput can find this job's file among the
  // driver's output.
  const std::string tag = "cupspdftest" + std::to_string(::getpid());
  const Rect dots{50, 50, 350, 250};
  const Outcome o = PrintPicture(printer, Picture(300, 200), dots, 2, QString::fromStdString(tag));
  ASSERT_TRUE(o.ok()) << o.message.toStdString();
  ASSERT_TRUE(cups.WaitUntilIdle()) << cups.LogTail();
  EXPECT_EQ(cups.Jobs().size(), 1u);
  const fs::path pdf = cups.TakeCupsPdfOutput(tag);
  ASSERT_FALSE(pdf.empty()) << cups.LogTail();
  ASSERT_EQ(testing::PdfPageCount(pdf), 2);
  const QRect expected = OnPaper(printer, dots);
  for (int page = 1; page <= 2; ++page) {
    const QRect found = PictureOnPage(pdf, page, printer.resolution(), expected.adjusted(-100, -100, 100, 100));
    EXPECT_TRUE(Near(found, expected, 3)) << "page " << page << ": " << found.x() << "," << found.y() << " "
                                          << found.width() << "x" << found.height();
  }
}

}  // namespace
}  // namespace print

// Qt's offscreen platform is used unless another is set, so the tests need no display.
int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Until a test starts its own scheduler, no scheduler at all: the system's
  // is never asked.
  const std::string none = (std::filesystem::temp_directory_path() / ("print_test_none_" + std::to_string(::getpid()))).string();
  ::setenv("CUPS_SERVER", none.c_str(), 1);
  ::testing::InitGoogleTest(&argc, argv);
  // InitGoogleTest runs first and removes its own flags from argv before QApplication sees them.
  // QApplication must exist before any QPrinter, QFont or QWidget is made.
  QApplication app(argc, argv);
  // Fonts are set up once, before any test lays out text in ListFont.
  ui::SetupFonts();
  return RUN_ALL_TESTS();
}
