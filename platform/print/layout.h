// The arithmetic of printed pages, free of Qt: rectangles in printer dots,
// unit conversions, the printer a program starts with, and how plain text
// lines are laid out and broken into pages. The Qt side (print.h) only
// measures the printer and the font and draws what these functions decide.
#pragma once

#include <cstddef>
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

}  // namespace print
