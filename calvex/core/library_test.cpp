/*
 * Tests the library's pure functions on made-up rows. It covers the levels and groups of
 * well-formed and short numbers, and the tree links and images BuildFormulaTree builds. It also
 * checks the roots found for numbers starting with 97 and 98, and the layout and help-picture
 * width for fixed sizes.
 */
#include "calvex/core/library.h"

#include <gtest/gtest.h>

namespace calvex {
namespace {

// Builds rows that differ only in number and name; the tree reads only the number.
std::vector<jsnode> Rows(const std::vector<const char*>& numbers) {
  std::vector<jsnode> rows;
  for (const char* n : numbers) rows.push_back(jsnode{n, std::string("name ") + n, "", "", ""});
  return rows;
}

TEST(NumberLevel, ByTheGroupsThatAreZero) {
  // Short or truncated numbers fall to level 4 because their missing groups are empty, not "00".
  struct Case {
    const char* number;
    int level;
  } cases[] = {
      {"05.00.00.00", 1}, {"05.01.00.00", 2}, {"05.01.02.00", 3}, {"05.01.02.03", 4},
      {"05.00.02.00", 3}, {"05.00.00.03", 4}, {"97.00.00.00", 1}, {"", 4},
      {"05", 4},          {"05.00.00", 4},   {"05.01.00", 4},   {"05.01.02.0", 4},
  };
  for (const Case& c : cases) EXPECT_EQ(NumberLevel(c.number), c.level) << c.number;
  // A five-character number gives two groups and two empty ones.
  EXPECT_EQ(NumberGroups("05.01"), (std::vector<std::string>{"05", "01", "", ""}));
}

TEST(FormulaTree, ChainOfFourLevels) {
  // Each row is one level deeper than the one before, so each parent is the preceding row.
  FormulaTree t = BuildFormulaTree(Rows({"05.00.00.00", "05.01.00.00", "05.01.02.00", "05.01.02.03"}));
  ASSERT_EQ(t.nodes.size(), 4u);
  EXPECT_EQ(t.nodes[0].parent, -1);
  EXPECT_EQ(t.nodes[1].parent, 0);
  EXPECT_EQ(t.nodes[2].parent, 1);
  EXPECT_EQ(t.nodes[3].parent, 2);
  EXPECT_EQ(t.nodes[3].level, 4);
  EXPECT_EQ(t.nodes[0].image, 1);  // the first node keeps its creation image
  EXPECT_EQ(t.nodes[1].image, 1);  // collapsed with children
  EXPECT_EQ(t.nodes[2].image, 1);
  EXPECT_EQ(t.nodes[3].image, 2);  // leaf
}

TEST(FormulaTree, LevelBeforeItsParentLevelBecomesTopLevel) {
  // Row 1, level 4, comes before any level-3 row. The later rows link to the newest node one level
  // up.
  FormulaTree t = BuildFormulaTree(Rows({"01.00.00.00", "01.01.01.01", "01.01.00.00", "01.01.01.00",
                                         "01.01.01.02"}));
  EXPECT_EQ(t.nodes[1].parent, -1);  // level 4 before any level 3
  EXPECT_EQ(t.nodes[2].parent, 0);
  EXPECT_EQ(t.nodes[3].parent, 2);
  EXPECT_EQ(t.nodes[4].parent, 3);
  EXPECT_EQ(t.nodes[1].image, 2);
  EXPECT_EQ(t.nodes[0].children, (std::vector<int>{2}));
  // A level-2 row with no level-1 row before it is top-level too.
  FormulaTree u = BuildFormulaTree(Rows({"02.03.00.00", "02.03.01.00"}));
  EXPECT_EQ(u.nodes[0].parent, -1);
  EXPECT_EQ(u.nodes[1].parent, 0);
}

TEST(FormulaTree, RootsOfCustomAndCombinationFormulas) {
  FormulaTree t = BuildFormulaTree(Rows({"01.00.00.00", "97.00.00.00", "97.01.00.00", "97.00.00.00",
                                         "98.00.00.00", "98.01.00.00", "98.02.00.00"}));
  EXPECT_EQ(t.customRoot, 3);  // the later of two "97.00.00.00" rows
  EXPECT_EQ(t.combinationRoot, 4);
  EXPECT_EQ(t.nodes[2].parent, 1);
  EXPECT_EQ(t.nodes[5].parent, 4);
  EXPECT_EQ(t.nodes[6].parent, 4);
  EXPECT_EQ(t.nodes[3].image, 2);  // a root without rows is a leaf
  FormulaTree none = BuildFormulaTree(Rows({"01.00.00.00"}));
  EXPECT_EQ(none.customRoot, -1);
  EXPECT_EQ(none.combinationRoot, -1);
}

TEST(Layout, ForOneWindowSize) {
  // Panel2's width is 800/20 × 11.2 = 448, and Panel3 takes the remaining 800 − 450 − 2 = 348.
  MainLayout L = ComputeLayout(800, 600);
  EXPECT_EQ(L.Panel5, (Box{2, 0, 264, 360}));
  EXPECT_EQ(L.TreeView1, (Box{2, 1, 260, 358}));
  EXPECT_EQ(L.Panel1, (Box{266, 0, 532, 25}));
  EXPECT_EQ(L.Panel4, (Box{266, 25, 532, 333}));
  EXPECT_EQ(L.DBGrid1, (Box{0, 0, 530, 331}));
  EXPECT_EQ(L.Image1, (Box{0, 0, 526, 327}));
  EXPECT_EQ(L.Panel6, (Box{0, 0, 532, 333}));
  EXPECT_EQ(L.Panel7, L.Panel4);
  // Panel2 starts 2 below Panel5's 360 and fills the rest: 600 − 362 − 2 = 236.
  EXPECT_EQ(L.Panel2, (Box{2, 362, 448, 236}));
  EXPECT_EQ(L.T, 29);
  // ScrollBox1's height is 236 − 29 − 20 = 187, and StringGrid1's width is 438 − 24 = 414.
  EXPECT_EQ(L.ScrollBox1, (Box{2, 2, 438, 187}));
  EXPECT_EQ(L.StringGrid1, (Box{2, 4, 414, 183}));
  // Label6's top is StringGrid1's top 4 plus ScrollBox1's height 187 plus 10, and Edit6 sits 8
  // higher at 193.
  EXPECT_EQ(L.Label6, (Box{8, 201, 112, 29}));
  EXPECT_EQ(L.Edit6, (Box{75, 193, 366, 29}));
  EXPECT_EQ(L.Panel3, (Box{450, 362, 348, 236}));
  // Widths not divisible: W div 24 drops the remainder before × 8.
  EXPECT_EQ(ComputeLayout(1023, 700).Panel5, (Box{2, 0, 42 * 8, 420}));
}

TEST(Layout, HelpPictureKeepsItsProportions) {
  // 150 × 200 / 100 = 300.
  EXPECT_EQ(HelpPictureWidth(150, 200, 100), 300);
  // 33300 / 200 = 166.5, truncated to 166.
  EXPECT_EQ(HelpPictureWidth(100, 333, 200), 166);
  // A zero picture size returns 0 instead of dividing.
  EXPECT_EQ(HelpPictureWidth(100, 0, 0), 0);
}

}  // namespace
}  // namespace calvex
