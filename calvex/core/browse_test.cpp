/*
 * Checks the browsing helpers on GBK bytes built with text::G: extension states with exact letter
 * case, which rows take part in the lists, the character-boundary rule of the fuzzy match, prefix
 * location, combination numbers, bitmap cell names and the scroll range.
 */
#include "calvex/core/browse.h"

#include <gtest/gtest.h>

#include "platform/text/text.h"

namespace calvex {
namespace {
using text::G;

TEST(Browse, ExtensionIsTheTextFromTheLastPoint) {
  EXPECT_EQ(Extension("a.b.db"), ".db");
  EXPECT_EQ(Extension("gear"), "");
  EXPECT_EQ(Extension("x."), ".");
  EXPECT_EQ(Extension(""), "");
}

TEST(Browse, DisplayStateByBothExtensions) {
  struct Case {
    const char* file;
    const char* fifth;
    int state;
  };
  // "gear.db" with "齿轮参数" is state 1 because the fifth column has no extension, while "a.Db",
  // "page.HTM" and "b.HTM" miss the exact cases and give 0.
  const Case cases[] = {
      {"gear.db", "齿轮参数", 1},   {"gear.DB", "", 1},         {"p.BMP", "", 2},
      {"p.bmp", "", 2},              {"ch.htm", "", 3},          {"ch.html", "", 3},
      {"", "ch.htm", 4},             {"", "ch.html", 4},         {"a.db", "b.bmp", 5},
      {"a.DB", "b.BMP", 5},          {"a.db", "b.html", 6},      {"page.HTM", "", 0},
      {"", "", 0},                   {"a.Db", "", 0},            {"p.bmp", "说明.txt", 0},
      {"ch.htm", "b.bmp", 0},        {"", "b.bmp", 0},           {"a.db", "b.HTM", 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DisplayState(G(c.file), G(c.fifth)), c.state) << c.file << " | " << c.fifth;
}

TEST(Browse, RowsThatTakePartInTheLists) {
  // The braces fill number, name, formula, file, fifth and flag in that order.
  EXPECT_TRUE(TakesPart({"01.01.01.00", "x", "F=m*a", "", "", ""}));
  EXPECT_FALSE(TakesPart({"01.00.00.00", "chapter", "", "", "", ""}));
  EXPECT_FALSE(TakesPart({"01.00.00.00", "chapter", "   ", "", "", ""}));
  EXPECT_TRUE(TakesPart({"98.01.00.00", "combo", "", "", "", ""}));
  EXPECT_TRUE(TakesPart({"98.03.00.00", "combo", "", "", "", "T"}));
  EXPECT_FALSE(TakesPart({"98.03.00.00", "combo", "", "", "", "t"}));
}

TEST(Browse, FuzzyMatchOfASingleChineseCharacterStartsOnACharacter) {
  // 齿 is B3 DD in GBK; in 背荪 (B1 B3, DD A5) the same byte pair spans
  // the two characters and must not count.
  const std::string chi = G("齿");
  // The bytes are asserted first so the rest depends on G producing GBK.
  ASSERT_EQ(chi, "\xB3\xDD");
  const std::string across = G("背荪");
  ASSERT_EQ(across, "\xB1\xB3\xDD\xA5");
  // A plain find does see the pair, which is why FuzzyMatch must reject it through the character
  // walk.
  EXPECT_NE(across.find(chi), std::string::npos);
  EXPECT_FALSE(FuzzyMatch(across, chi));
  EXPECT_TRUE(FuzzyMatch(G("齿轮"), chi));
  EXPECT_TRUE(FuzzyMatch(G("直齿轮的径向力"), chi));
  // A single byte before it shifts nothing: characters are walked.
  EXPECT_TRUE(FuzzyMatch("a" + G("齿轮"), chi));
  // The walk from "a" meets B1 B3 and DD A5, never B3 DD.
  EXPECT_FALSE(FuzzyMatch("a" + across, chi));
  // Longer or ASCII texts match anywhere, as plain substrings.
  EXPECT_TRUE(FuzzyMatch(across, "\xB3\xDD\xA5"));
  EXPECT_TRUE(FuzzyMatch("F=m*a", "m*"));
  EXPECT_FALSE(FuzzyMatch(G("齿轮"), ""));
  EXPECT_FALSE(FuzzyMatch(G("弹簧"), chi));
}

TEST(Browse, IndexLocateFindsTheFirstLineBeginningWithTheText) {
  const std::vector<std::string> lines = {G("齿轮模数"), G("齿顶圆直径"), G("轴的转矩"), "F=m*a"};
  EXPECT_EQ(IndexLocate(lines, G("齿")), 0);
  EXPECT_EQ(IndexLocate(lines, G("齿顶")), 1);
  EXPECT_EQ(IndexLocate(lines, G("轴")), 2);
  EXPECT_EQ(IndexLocate(lines, "F"), 3);
  // Matching is on exact bytes, so "f" does not find "F".
  EXPECT_EQ(IndexLocate(lines, "f"), -1);  // exact bytes
  // 模数 occurs inside the first line but not at its start.
  EXPECT_EQ(IndexLocate(lines, G("模数")), -1);
  EXPECT_EQ(IndexLocate(lines, ""), -1);
}

TEST(Browse, CombinationNumbers) {
  EXPECT_TRUE(IsCombinationNumber("98.01.00.00"));
  EXPECT_TRUE(IsCombinationNumber("98.03.00.00"));
  EXPECT_FALSE(IsCombinationNumber("98.00.00.00"));
  EXPECT_FALSE(IsCombinationNumber("98.02.00.00"));
  // The third group must be "00".
  EXPECT_FALSE(IsCombinationNumber("98.03.01.00"));
  EXPECT_FALSE(IsCombinationNumber("97.01.00.00"));
  EXPECT_FALSE(IsCombinationNumber("98"));
}

TEST(Browse, CellsThatNameABitmap) {
  EXPECT_TRUE(NamesBitmap("1-bolt.bmp"));
  EXPECT_TRUE(NamesBitmap("a.b.BMP"));
  EXPECT_FALSE(NamesBitmap("a.Bmp"));
  EXPECT_FALSE(NamesBitmap("bmp"));
  EXPECT_FALSE(NamesBitmap(""));
  // The part after the last "." is "wh".
  EXPECT_FALSE(NamesBitmap("a.bmp.wh"));
}

TEST(Browse, ScrollRangeIsTheWidestLinePlusTen) {
  EXPECT_EQ(ListScrollRange({}), 10);
  // The widest line, 340, plus 10.
  EXPECT_EQ(ListScrollRange({120, 340, 90}), 350);
}

}  // namespace
}  // namespace calvex
