/*
 * Turns printer and font measurements into page geometry in printer dots. Text pages get a margin
 * frame clipped to the printable area, a body of whole lines and a footer line under it. Tables
 * get column bands that fit the body's width, and a page list that walks blocks of rows, each
 * block once per band. Title texts split on "|" into levels, and TitleCells merges equal leading
 * parts of neighbouring printed columns into spanning cells.
 */
#include "platform/print/layout.h"

#include <algorithm>
#include <cmath>

#include "platform/text/text.h"

namespace print {

int RoundToInt(double v) { return static_cast<int>(std::lround(v)); }

// 25.4 mm to the inch: 20 mm at 600 dpi is 20 * 600 / 25.4 = 472.4, rounded to 472.
int MmToDots(double mm, int dotsPerInch) { return RoundToInt(mm * dotsPerInch / 25.4); }

double PixelsToPoints(double pixels) { return pixels * 72.0 / 96.0; }

std::string ChoosePrinter(const std::string& systemDefault, const std::vector<std::string>& available) {
  if (available.empty()) return std::string();
  // An empty or unknown default falls through to the first listed printer.
  if (std::find(available.begin(), available.end(), systemDefault) != available.end()) return systemDefault;
  return available.front();
}

TextPageLayout LayOutTextPage(const TextPageSpec& s) {
  // Clamped to 1 so the divisions below never divide by zero.
  const int lineHeight = std::max(1, s.lineHeight);
  // The frame on the paper: the margins, within the printable area.
  Rect frame;
  frame.left = std::max(MmToDots(20, s.dotsPerInchX), s.printable.left);
  frame.right = std::min(s.paperWidth - MmToDots(15, s.dotsPerInchX), s.printable.right);
  frame.top = std::max(MmToDots(15, s.dotsPerInchY), s.printable.top);
  frame.bottom = std::min(s.paperHeight - MmToDots(15, s.dotsPerInchY), s.printable.bottom);
  // Only the width is forced positive; a page too short for its margins is handled after the lines
  // are counted.
  if (frame.right <= frame.left) frame.right = frame.left + 1;

  TextPageLayout layout;
  layout.lineHeight = lineHeight;
  layout.footer = {frame.left, frame.bottom - lineHeight, frame.right, frame.bottom};
  // Worked example: frame top 354, bottom 6661, line height 100 gives footer top 6561, body bottom
  // limit 6511, (6511 - 354) / 100 = 61 lines, body bottom 6454.
  const int bodyBottom = layout.footer.top - lineHeight / 2;
  layout.linesPerPage = std::max(1, (bodyBottom - frame.top) / lineHeight);
  layout.body = {frame.left, frame.top, frame.right, frame.top + layout.linesPerPage * lineHeight};
  // Only reachable when the forced minimum of one line runs past the footer's top.
  if (layout.footer.top < layout.body.bottom) {
    // Too small a page for the margins: the footer follows the one line.
    layout.footer.top = layout.body.bottom;
    layout.footer.bottom = layout.footer.top + lineHeight;
  }
  // From paper coordinates to those of the printable area.
  for (Rect* r : {&layout.body, &layout.footer}) {
    // Both rectangles shift by the printable area's origin, so a printable area starting at 0, 0
    // leaves them unchanged.
    r->left -= s.printable.left;
    r->right -= s.printable.left;
    r->top -= s.printable.top;
    r->bottom -= s.printable.top;
  }
  return layout;
}

std::vector<PageLines> BreakIntoPages(std::size_t lineCount, int linesPerPage) {
  // Example: 10 lines at 4 per page give {0,4}, {4,4}, {8,2}; first < lineCount keeps the
  // subtraction from wrapping.
  const std::size_t perPage = static_cast<std::size_t>(std::max(1, linesPerPage));
  std::vector<PageLines> pages;
  for (std::size_t first = 0; first < lineCount; first += perPage)
    pages.push_back({first, std::min(perPage, lineCount - first)});
  return pages;
}

std::string PageFooter(int page, int pages) {
  return text::G("第 ") + std::to_string(page) + text::G(" 页，共 ") + std::to_string(pages) + text::G(" 页");
}

TableLayout LayOutTable(const TableSpec& s) {
  TableLayout layout;
  const int rowHeight = std::max(1, s.rowHeight);
  const int levels = std::max(1, s.titleLevels);
  const int bodyWidth = std::max(1, s.body.width());
  long long total = 0;
  // Negative widths count as zero here and below.
  for (int w : s.columnWidths) total += std::max(0, w);

  if (s.fit == TableFit::ScaleToWidth) {
    // The scale only ever shrinks: total 2000 in a body of 1500 gives 0.75.
    if (total > bodyWidth) layout.scale = static_cast<double>(bodyWidth) / static_cast<double>(total);
    layout.bands.push_back({0, s.columnWidths.size()});
  } else {
    // Key columns are repeated only when they leave room for the others.
    std::size_t keys = std::min(s.keyColumns, s.columnWidths.size());
    long long keyWidth = 0;
    for (std::size_t c = 0; c < keys; ++c) keyWidth += std::max(0, s.columnWidths[c]);
    // Body 1000 with keys 500 wide: 2 * 500 >= 1000, so no band repeats them.
    if (keys > 0 && 2 * keyWidth >= bodyWidth) keys = 0, keyWidth = 0;
    std::size_t first = 0;
    long long used = 0;
    for (std::size_t c = 0; c < s.columnWidths.size(); ++c) {
      const int w = std::max(0, s.columnWidths[c]);
      const bool continued = !layout.bands.empty();
      // c > first puts at least one column in every band, even one wider than the body; only
      // continued bands lose the key columns' width.
      if (c > first && used + w > bodyWidth - (continued ? keyWidth : 0)) {
        layout.bands.push_back({first, c - first, continued ? keys : 0});
        first = c;
        used = 0;
      }
      used += w;
    }
    // The last band gets keys only if a band was already pushed before it.
    layout.bands.push_back({first, s.columnWidths.size() - first, layout.bands.empty() ? 0 : keys});
  }

  // The body's height in the units the table is drawn in.
  const double height = std::max(0, s.body.height()) / layout.scale;
  // Rows are drawn at the scale, so the body holds more unscaled units: height 3000 at scale 0.75
  // counts as 4000, less the title rows.
  const int rowsHeight = static_cast<int>(height) - levels * rowHeight;
  layout.rowsPerPage = std::max(1, rowsHeight / rowHeight);

  std::vector<PageLines> blocks = BreakIntoPages(s.rowCount, layout.rowsPerPage);
  // No rows still gives one empty page per band, so the titles print.
  if (blocks.empty()) blocks.push_back({0, 0});
  for (const PageLines& block : blocks)
    for (std::size_t b = 0; b < layout.bands.size(); ++b) layout.pages.push_back({block.first, block.count, b});
  return layout;
}

std::vector<std::size_t> ColumnBand::columns() const {
  std::vector<std::size_t> out;
  for (std::size_t c = 0; c < keys; ++c) out.push_back(c);
  for (std::size_t c = first; c < first + count; ++c) out.push_back(c);
  return out;
}

std::vector<std::string> TitleParts(const std::string& title) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    // "a||b" yields three parts with an empty middle; a title without "|" yields itself as one
    // part.
    const std::size_t bar = title.find('|', start);
    parts.push_back(title.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  return parts;
}

int TitleLevels(const std::vector<std::string>& titles) {
  int levels = 1;
  for (const std::string& t : titles) levels = std::max(levels, static_cast<int>(TitleParts(t).size()));
  return levels;
}

std::vector<TitleCell> TitleCells(const std::vector<std::string>& titles, const ColumnBand& band, int levels) {
  const std::vector<std::size_t> printed = band.columns();
  std::vector<std::vector<std::string>> parts;
  // Columns past the titles get a single empty part.
  for (std::size_t c : printed) parts.push_back(c < titles.size() ? TitleParts(titles[c]) : std::vector<std::string>{""});
  // Whether printed column j's title goes on below `level` with the same
  // parts as column i's up to it; the repeated key columns and the band's
  // own are separate groups.
  auto sameGroup = [&](std::size_t i, std::size_t j, std::size_t level) {
    if ((i < band.keys) != (j < band.keys)) return false;
    // Both titles must go on below this level; a title's last part never spans.
    if (parts[j].size() <= level + 1 || parts[i].size() <= level + 1) return false;
    for (std::size_t k = 0; k <= level; ++k)
      if (parts[j][k] != parts[i][k]) return false;
    return true;
  };
  std::vector<TitleCell> cells;
  const int rows = std::max(1, levels);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::size_t n = parts[i].size();
    // Parts deeper than the given rows are not drawn.
    for (std::size_t level = 0; level < n && static_cast<int>(level) < rows; ++level) {
      const bool last = level + 1 == n;
      if (!last && i > 0 && sameGroup(i - 1, i, level)) continue;  // drawn by the group's first column
      std::size_t span = 1;
      if (!last)
        while (i + span < parts.size() && sameGroup(i, i + span, level)) ++span;
      TitleCell cell;
      cell.firstColumn = i;
      cell.columnCount = span;
      cell.level = static_cast<int>(level);
      // With 3 rows, a two-part title's second part sits at level 1 and takes 2 rows.
      cell.levelCount = last ? rows - static_cast<int>(level) : 1;
      cell.text = parts[i][level];
      cells.push_back(cell);
    }
  }
  return cells;
}

Rect FitPicture(const Rect& area, int w, int h) {
  if (w <= 0 || h <= 0 || area.empty()) return {};
  // The smaller ratio wins: area 1000 x 500, picture 400 x 100 gives min(2.5, 5) = 2.5, so 1000 x
  // 250.
  const double scale = std::min(static_cast<double>(area.width()) / w, static_cast<double>(area.height()) / h);
  const int width = std::max(1, RoundToInt(w * scale)), height = std::max(1, RoundToInt(h * scale));
  // Centred horizontally only; the picture stays at the area's top.
  const int left = area.left + (area.width() - width) / 2;
  return {left, area.top, left + width, area.top + height};
}

}  // namespace print
