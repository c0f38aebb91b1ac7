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

TEST(PrintLayout, TablesBreakIntoRowBlocksAndColumnBands) {
  struct Case {
    const char* what;
    TableSpec spec;
    double scale;
    int rowsPerPage;
    std::vector<ColumnBand> bands;
    std::vector<TablePage> pages;
  };
  const Case cases[] = {
      // 1000 dots high, 2 title rows of 100: 8 rows a page.
      {"fits the width: one band, the titles taking their rows on every page",
       {{0, 0, 1000, 1000}, {300, 300, 300}, 2, 100, 20, TableFit::ContinueColumns},
       1.0, 8, {{0, 3}},
       {{0, 8, 0}, {8, 8, 0}, {16, 4, 0}}},
      {"continued: each block of rows once per band",
       {{0, 0, 1000, 1000}, {400, 400, 400, 300, 900}, 1, 100, 10, TableFit::ContinueColumns},
       1.0, 9, {{0, 2}, {2, 2}, {4, 1}},
       {{0, 9, 0}, {0, 9, 1}, {0, 9, 2}, {9, 1, 0}, {9, 1, 1}, {9, 1, 2}}},
      {"a column wider than the page has a band of its own",
       {{0, 0, 1000, 1000}, {200, 1500, 200}, 1, 100, 3, TableFit::ContinueColumns},
       1.0, 9, {{0, 1}, {1, 1}, {2, 1}},
       {{0, 3, 0}, {0, 3, 1}, {0, 3, 2}}},
      // 2000 dots of columns on 1000: half the size, so twice the rows.
      {"scaled to the width: one band, more rows a page",
       {{0, 0, 1000, 1000}, {800, 800, 400}, 2, 100, 40, TableFit::ScaleToWidth},
       0.5, 18, {{0, 3}},
       {{0, 18, 0}, {18, 18, 0}, {36, 4, 0}}},
      {"scaled to the width, a narrow table stays at its size",
       {{0, 0, 1000, 1000}, {300, 300}, 1, 100, 5, TableFit::ScaleToWidth},
       1.0, 9, {{0, 2}}, {{0, 5, 0}}},
      // Two key columns of 200 go again before each continued band: 600
      // dots left for the others.
      {"key columns again at the left of continued columns",
       {{0, 0, 1000, 1000}, {200, 200, 400, 400, 300, 300}, 1, 100, 5, TableFit::ContinueColumns, 2},
       1.0, 9, {{0, 3, 0}, {3, 1, 2}, {4, 2, 2}},
       {{0, 5, 0}, {0, 5, 1}, {0, 5, 2}}},
      {"key columns of half the width or more are not repeated",
       {{0, 0, 1000, 1000}, {300, 200, 600}, 1, 100, 5, TableFit::ContinueColumns, 2},
       1.0, 9, {{0, 2, 0}, {2, 1, 0}}, {{0, 5, 0}, {0, 5, 1}}},
      {"scaled to the width, key columns change nothing",
       {{0, 0, 1000, 1000}, {800, 800, 400}, 2, 100, 40, TableFit::ScaleToWidth, 1},
       0.5, 18, {{0, 3, 0}}, {{0, 18, 0}, {18, 18, 0}, {36, 4, 0}}},
      {"no rows: the titles on one page per band",
       {{0, 0, 1000, 1000}, {600, 600}, 1, 100, 0, TableFit::ContinueColumns},
       1.0, 9, {{0, 1}, {1, 1}}, {{0, 0, 0}, {0, 0, 1}}},
      {"a page lower than its titles still takes a row",
       {{0, 0, 1000, 150}, {100}, 3, 100, 2, TableFit::ContinueColumns},
       1.0, 1, {{0, 1}}, {{0, 1, 0}, {1, 1, 0}}},
  };
  for (const Case& c : cases) {
    const TableLayout l = LayOutTable(c.spec);
    EXPECT_DOUBLE_EQ(l.scale, c.scale) << c.what;
    EXPECT_EQ(l.rowsPerPage, c.rowsPerPage) << c.what;
    EXPECT_EQ(l.bands, c.bands) << c.what;
    EXPECT_EQ(l.pages, c.pages) << c.what;
  }
}

TEST(PrintLayout, TheHandbooksGearTableTakesItsPagesWithTitlesOnEach) {
  // 1,224 rows under two title rows, 40 dots a row on a 2800-dot body:
  // 68 rows a page, 18 pages; scaled to half the size, 138 rows, 9 pages.
  TableSpec spec{{0, 0, 1800, 2800}, {500, 500, 500, 500, 500, 500, 500, 500, 500}, 2, 40, 1224,
                 TableFit::ContinueColumns};
  const TableLayout continued = LayOutTable(spec);
  EXPECT_EQ(continued.rowsPerPage, 68);
  EXPECT_EQ(continued.bands.size(), 3u);
  EXPECT_EQ(continued.pages.size(), 18u * 3u);
  std::size_t rows = 0;
  for (const TablePage& p : continued.pages)
    if (p.band == 0) rows += p.rowCount;
  EXPECT_EQ(rows, 1224u);
  spec.fit = TableFit::ScaleToWidth;
  spec.columnWidths.assign(9, 400);  // 3600 dots on 1800
  const TableLayout scaled = LayOutTable(spec);
  EXPECT_DOUBLE_EQ(scaled.scale, 0.5);
  EXPECT_EQ(scaled.rowsPerPage, 138);
  EXPECT_EQ(scaled.pages.size(), 9u);
  EXPECT_EQ(scaled.pages.back(), (TablePage{1104, 120, 0}));
}

TEST(PrintLayout, TitlePartsSpanTheirGroupWithinABand) {
  const std::vector<std::string> titles = {"m", "z", "D|d", "D|da", "D|df", "p", "A|B|c", "A|B|e", "A|f"};
  EXPECT_EQ(TitleLevels(titles), 3);
  EXPECT_EQ(TitleLevels({}), 1);
  EXPECT_EQ(TitleParts("D|da"), (std::vector<std::string>{"D", "da"}));
  EXPECT_EQ(TitleParts("|x"), (std::vector<std::string>{"", "x"}));
  using C = TitleCell;
  struct Case {
    const char* what;
    ColumnBand band;
    std::vector<TitleCell> cells;
  };
  const Case cases[] = {
      {"all columns",
       {0, 9},
       {C{0, 1, 0, 3, "m"}, C{1, 1, 0, 3, "z"}, C{2, 3, 0, 1, "D"}, C{2, 1, 1, 2, "d"}, C{3, 1, 1, 2, "da"},
        C{4, 1, 1, 2, "df"}, C{5, 1, 0, 3, "p"}, C{6, 3, 0, 1, "A"}, C{6, 2, 1, 1, "B"}, C{6, 1, 2, 1, "c"},
        C{7, 1, 2, 1, "e"}, C{8, 1, 1, 2, "f"}}},
      {"a group cut by the band's edge is titled again on each side",
       {3, 2},
       {C{0, 2, 0, 1, "D"}, C{0, 1, 1, 2, "da"}, C{1, 1, 1, 2, "df"}}},
      {"a band of one column of a group",
       {7, 1},
       {C{0, 1, 0, 1, "A"}, C{0, 1, 1, 1, "B"}, C{0, 1, 2, 1, "e"}}},
      // Key columns m, z, D|d again before the band's D|da, D|df: the two
      // "D" groups stay apart.
      {"the key columns of a continued band are a group of their own",
       {3, 3, 3},
       {C{0, 1, 0, 3, "m"}, C{1, 1, 0, 3, "z"}, C{2, 1, 0, 1, "D"}, C{2, 1, 1, 2, "d"}, C{3, 2, 0, 1, "D"},
        C{3, 1, 1, 2, "da"}, C{4, 1, 1, 2, "df"}, C{5, 1, 0, 3, "p"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(TitleCells(titles, c.band, 3), c.cells) << c.what;
  // Equal parts that are not a group's (a column's last part) do not span.
  EXPECT_EQ(TitleCells({"x", "x"}, {0, 2}, 1), (std::vector<TitleCell>{C{0, 1, 0, 1, "x"}, C{1, 1, 0, 1, "x"}}));
  EXPECT_EQ((ColumnBand{5, 2, 2}.columns()), (std::vector<std::size_t>{0, 1, 5, 6}));
  EXPECT_EQ((ColumnBand{0, 3, 0}.columns()), (std::vector<std::size_t>{0, 1, 2}));
}

TEST(PrintLayout, APictureIsScaledToTheAreaKeepingItsProportions) {
  struct Case {
    Rect area;
    int w, h;
    Rect placed;
  };
  const Case cases[] = {
      {{100, 100, 1100, 2100}, 50, 40, {100, 100, 1100, 900}},     // small and wide: to the width
      {{100, 100, 1100, 2100}, 1600, 10, {100, 100, 1100, 106}},   // very wide (6.25)
      {{0, 0, 1000, 1000}, 200, 400, {250, 0, 750, 1000}},          // tall: to the height, centred
      {{0, 0, 1000, 1000}, 0, 400, {}},
      {{0, 0, 0, 1000}, 10, 10, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(FitPicture(c.area, c.w, c.h), c.placed) << c.w << "x" << c.h;
}

}  // namespace
}  // namespace print
