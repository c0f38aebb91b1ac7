// The arithmetic of printed pages, free of Qt: rectangles in printer dots,
// unit conversions, the printer a program starts with, and how plain text
// lines are laid out and broken into pages. The Qt side (print.h) only
// measures the printer and the font and draws what these functions decide.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace print {

// A rectangle in printer dots, as left, top, right and bottom edges; the
// right and bottom edges lie just outside it.
struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int width() const { return right - left; }
  int height() const { return bottom - top; }
  bool empty() const { return width() <= 0 || height() <= 0; }
  bool operator==(const Rect&) const = default;
};

// Nearest integer, halves away from zero.
int RoundToInt(double v);

// Millimetres to dots at the given resolution, rounded.
int MmToDots(double mm, int dotsPerInch);

// Point size of a font given in screen pixels, the screen being 96 pixels
// per inch: 16 pixels are 12 points.
double PixelsToPoints(double pixels);

// The printer a program starts with: the system's default when it is one of
// the printers the system has, otherwise the first of them; empty when it
// has none.
std::string ChoosePrinter(const std::string& systemDefault, const std::vector<std::string>& available);

// --- plain text pages ---

// What the printer and the font measure, in dots.
struct TextPageSpec {
  int paperWidth = 0, paperHeight = 0;
  Rect printable;  // the printable area on the paper
  int dotsPerInchX = 0, dotsPerInchY = 0;
  int lineHeight = 0;  // distance from one line to the next
};

// Where text goes on every page, in the coordinates of the printable area
// (its top left corner is 0, 0: that is where a painter on a printer page
// starts).
struct TextPageLayout {
  Rect body;    // the text lines, the first one at its top
  Rect footer;  // one line for the page number, under the body
  int lineHeight = 1;
  int linesPerPage = 0;
};

// Margins of the text on the paper: left 20 mm, right 15 mm, top 15 mm,
// bottom 15 mm, never less than the printable area allows. The footer is
// the last line above the bottom margin, half a line below the body. Every
// page holds at least one line, however small the paper.
TextPageLayout LayOutTextPage(const TextPageSpec& spec);

// The lines of one page: [first, first + count).
struct PageLines {
  std::size_t first = 0, count = 0;
  bool operator==(const PageLines&) const = default;
};

// The lines broken into pages of linesPerPage lines (at least one per
// page); no pages for no lines.
std::vector<PageLines> BreakIntoPages(std::size_t lineCount, int linesPerPage);

// The footer of page `page` (from 1) of `pages`, GBK: "第 1 页，共 3 页".
std::string PageFooter(int page, int pages);

// --- tables across pages ---

// A table as a window shows it, in text: its column titles ("|" divides
// title levels, the first part on top), column widths in characters of the
// table's font, which columns are numbers (printed flush right), how many
// leading columns are its key (they name a row, and are printed again at
// the left of continued columns), and its cells. Texts are GBK.
struct TableText {
  std::vector<std::string> titles;
  std::vector<int> widths;
  std::vector<bool> numeric;
  std::size_t keyColumns = 0;
  std::size_t rows = 0;
  std::function<std::string(std::size_t row, std::size_t column)> cell;
  std::size_t columns() const { return titles.size(); }
};

// What to do with columns wider together than the page: continue them on
// further pages (each block of rows printed once per band of columns that
// fit side by side), or draw the whole table smaller to the page width.
enum class TableFit { ContinueColumns, ScaleToWidth };

// What the printer and the font measure for a table, in dots.
struct TableSpec {
  Rect body;                      // where the table goes on every page
  std::vector<int> columnWidths;  // one per column
  int titleLevels = 1;            // title rows at the top of every page
  int rowHeight = 1;              // of a data row and of a title row
  std::size_t rowCount = 0;
  TableFit fit = TableFit::ContinueColumns;
  std::size_t keyColumns = 0;     // leading columns repeated on continued pages
};

// Columns [first, first + count) printed side by side, after the table's
// first `keys` columns when the band continues a table that has key columns.
struct ColumnBand {
  std::size_t first = 0, count = 0;
  std::size_t keys = 0;
  bool operator==(const ColumnBand&) const = default;
  // The columns printed, left to right.
  std::vector<std::size_t> columns() const;
};

// One page of a table: its rows [firstRow, firstRow + rowCount) in the
// columns of bands[band], under the title rows.
struct TablePage {
  std::size_t firstRow = 0, rowCount = 0;
  std::size_t band = 0;
  bool operator==(const TablePage&) const = default;
};

struct TableLayout {
  double scale = 1.0;  // the drawing scale: below 1 when scaled to the width
  int rowsPerPage = 1;
  std::vector<ColumnBand> bands;
  // Block by block of rows, each block once per band, in band order, so
  // that the continued columns of a block follow it at once. A table
  // without rows still prints its titles on one page per band.
  std::vector<TablePage> pages;
};

// The pages of a table. Bands take columns from left to right while they
// fit the body's width; a column wider than the body has a band of its own.
// Every band after the first begins with the key columns again, unless
// they take half the body's width or more.
// Scaled to the width, there is one band and the scale makes the widest
// row fit (never above 1); the body's height is then counted at that scale
// too. Every page holds at least one row.
TableLayout LayOutTable(const TableSpec& spec);

// A cell of the title rows of one band: the title part at `level` (0 on
// top) over columns [firstColumn, firstColumn + columnCount) of the band,
// taking `levelCount` title rows. A part spans the neighbours whose titles
// begin with the same parts up to it and go on below it; the last part of a
// title fills the rows left below it. Spans end at the band's edges, so a
// title over continued columns is printed again over the rest; the key
// columns of a continued band form a group of their own. Columns are
// counted within the band's printed columns (ColumnBand::columns()).
struct TitleCell {
  std::size_t firstColumn = 0, columnCount = 1;
  int level = 0, levelCount = 1;
  std::string text;
  bool operator==(const TitleCell&) const = default;
};
// The parts of a title ("直径|分度圆直径 d": two).
std::vector<std::string> TitleParts(const std::string& title);
// The title rows a table needs: the most parts of any title (at least 1).
int TitleLevels(const std::vector<std::string>& titles);
// The title cells over the columns of a band, levels counted from the top
// of `levels` rows.
std::vector<TitleCell> TitleCells(const std::vector<std::string>& titles, const ColumnBand& band, int levels);

// --- pictures ---

// A picture of w x h scaled to the area keeping its proportions, as large
// as the area allows, centred across it and at its top; empty for an empty
// picture or area.
Rect FitPicture(const Rect& area, int w, int h);

}  // namespace print
