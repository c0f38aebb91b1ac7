#include "platform/print/layout.h"

#include <algorithm>
#include <cmath>

#include "platform/text/text.h"

namespace print {

int RoundToInt(double v) { return static_cast<int>(std::lround(v)); }

int MmToDots(double mm, int dotsPerInch) { return RoundToInt(mm * dotsPerInch / 25.4); }

double PixelsToPoints(double pixels) { return pixels * 72.0 / 96.0; }

std::string ChoosePrinter(const std::string& systemDefault, const std::vector<std::string>& available) {
  if (available.empty()) return std::string();
  if (std::find(available.begin(), available.end(), systemDefault) != available.end()) return systemDefault;
  return available.front();
}

TextPageLayout LayOutTextPage(const TextPageSpec& s) {
  const int lineHeight = std::max(1, s.lineHeight);
  // The frame on the paper: the margins, within the printable area.
  Rect frame;
  frame.left = std::max(MmToDots(20, s.dotsPerInchX), s.printable.left);
  frame.right = std::min(s.paperWidth - MmToDots(15, s.dotsPerInchX), s.printable.right);
  frame.top = std::max(MmToDots(15, s.dotsPerInchY), s.printable.top);
  frame.bottom = std::min(s.paperHeight - MmToDots(15, s.dotsPerInchY), s.printable.bottom);
  if (frame.right <= frame.left) frame.right = frame.left + 1;

  TextPageLayout layout;
  layout.lineHeight = lineHeight;
  layout.footer = {frame.left, frame.bottom - lineHeight, frame.right, frame.bottom};
  const int bodyBottom = layout.footer.top - lineHeight / 2;
  layout.linesPerPage = std::max(1, (bodyBottom - frame.top) / lineHeight);
  layout.body = {frame.left, frame.top, frame.right, frame.top + layout.linesPerPage * lineHeight};
  if (layout.footer.top < layout.body.bottom) {
    // Too small a page for the margins: the footer follows the one line.
    layout.footer.top = layout.body.bottom;
    layout.footer.bottom = layout.footer.top + lineHeight;
  }
  // From paper coordinates to those of the printable area.
  for (Rect* r : {&layout.body, &layout.footer}) {
    r->left -= s.printable.left;
    r->right -= s.printable.left;
    r->top -= s.printable.top;
    r->bottom -= s.printable.top;
  }
  return layout;
}

std::vector<PageLines> BreakIntoPages(std::size_t lineCount, int linesPerPage) {
  const std::size_t perPage = static_cast<std::size_t>(std::max(1, linesPerPage));
  std::vector<PageLines> pages;
  for (std::size_t first = 0; first < lineCount; first += perPage)
    pages.push_back({first, std::min(perPage, lineCount - first)});
  return pages;
}

std::string PageFooter(int page, int pages) {
  return text::G("第 ") + std::to_string(page) + text::G(" 页，共 ") + std::to_string(pages) + text::G(" 页");
}

}  // namespace print
