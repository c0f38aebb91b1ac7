#include "platform/print/layout.h"

#include <gtest/gtest.h>

#include "platform/text/text.h"

namespace print {
namespace {

TEST(PrintLayout, TheProgramsPrinterIsTheDefaultWhenItExistsElseTheFirst) {
  struct Case {
    std::string systemDefault;
    std::vector<std::string> available;
    std::string chosen;
  };
  const Case cases[] = {
      {"Beta", {"Alpha", "Beta"}, "Beta"},
      {"", {"Alpha", "Beta"}, "Alpha"},
      {"Gone", {"Alpha", "Beta"}, "Alpha"},  // a default the system no longer has
      {"", {}, ""},
      {"Beta", {}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ChoosePrinter(c.systemDefault, c.available), c.chosen) << c.systemDefault;
}

TEST(PrintLayout, UnitsAndRounding) {
  EXPECT_EQ(MmToDots(25.4, 600), 600);
  EXPECT_EQ(MmToDots(20, 600), 472);  // 472.44
  EXPECT_EQ(MmToDots(15, 300), 177);  // 177.17
  EXPECT_EQ(MmToDots(15, 600), 354);  // 354.33
  EXPECT_DOUBLE_EQ(PixelsToPoints(16), 12);
  EXPECT_DOUBLE_EQ(PixelsToPoints(13), 9.75);
  EXPECT_EQ(RoundToInt(2.5), 3);
  EXPECT_EQ(RoundToInt(2.4999), 2);
  EXPECT_EQ(RoundToInt(-2.5), -3);
  const Rect r{50, 50, 350, 250};
  EXPECT_EQ(r.width(), 300);
  EXPECT_EQ(r.height(), 200);
  EXPECT_FALSE(r.empty());
  EXPECT_TRUE((Rect{10, 10, 10, 20}.empty()));
}

TEST(PrintLayout, TextPagesKeepTheirMarginsWithinThePrintableArea) {
  struct Case {
    const char* what;
    TextPageSpec spec;
    Rect body, footer;
    int lines;
  };
  const Case cases[] = {
      // A4 at 600 dpi printable to its edges: margins 472 left, 354 right,
      // top and bottom; footer in the last line above the bottom margin;
      // (6562 - 50 - 354) / 100 = 61 lines.
      {"A4 without hardware margins",
       {4961, 7016, {0, 0, 4961, 7016}, 600, 600, 100},
       {472, 354, 4607, 354 + 6100},
       {472, 6562, 4607, 6662},
       61},
      // Hardware margins wider than the text margins win, and the result is
      // counted from the printable area's corner.
      {"wide hardware margins",
       {4961, 7016, {600, 600, 4500, 6500}, 600, 600, 100},
       {0, 0, 3900, 5700},
       {0, 5800, 3900, 5900},
       57},
      // Narrow hardware margins lose to the text margins.
      {"narrow hardware margins at 300 dpi",
       {2480, 3508, {50, 100, 2430, 3408}, 300, 300, 50},
       {236 - 50, 177 - 100, 2480 - 177 - 50, 177 + 50 * 61 - 100},
       {236 - 50, 3281 - 100, 2480 - 177 - 50, 3331 - 100},
       61},
      // A paper smaller than its margins still takes one line, with the
      // footer after it.
      {"tiny paper",
       {100, 100, {0, 0, 100, 100}, 600, 600, 100},
       {472, 354, 473, 454},
       {472, 454, 473, 554},
       1},
  };
  for (const Case& c : cases) {
    const TextPageLayout l = LayOutTextPage(c.spec);
    EXPECT_EQ(l.body, c.body) << c.what;
    EXPECT_EQ(l.footer, c.footer) << c.what;
    EXPECT_EQ(l.linesPerPage, c.lines) << c.what;
    EXPECT_EQ(l.lineHeight, c.spec.lineHeight) << c.what;
  }
}

TEST(PrintLayout, LinesBreakIntoFullPagesAndARest) {
  struct Case {
    std::size_t lines;
    int perPage;
    std::vector<PageLines> pages;
  };
  const Case cases[] = {
      {0, 10, {}},
      {1, 10, {{0, 1}}},
      {10, 10, {{0, 10}}},
      {11, 10, {{0, 10}, {10, 1}}},
      {150, 61, {{0, 61}, {61, 61}, {122, 28}}},
      {150, 50, {{0, 50}, {50, 50}, {100, 50}}},
      {3, 0, {{0, 1}, {1, 1}, {2, 1}}},  // never fewer than one line a page
  };
  for (const Case& c : cases) EXPECT_EQ(BreakIntoPages(c.lines, c.perPage), c.pages) << c.lines << "/" << c.perPage;
}

TEST(PrintLayout, FooterNamesThePageAndThePages) {
  EXPECT_EQ(PageFooter(2, 3), text::G("第 2 页，共 3 页"));
  EXPECT_EQ(PageFooter(10, 12), text::G("第 10 页，共 12 页"));
}

}  // namespace
}  // namespace print
