#include "dataset/dataset.h"

#include <gtest/gtest.h>

#include "text/text.h"

using namespace dataset;
using text::G;

namespace {

// A small thread table: name (text), d (float), pitch count (integer).
std::unique_ptr<MemoryTable> Threads() {
  auto t = CreateMemoryTable({{G("名称"), FieldType::String, 20},
                              {"d", FieldType::Float},
                              {"n", FieldType::Integer},
                              {"note", FieldType::Memo}});
  t->appendRow({G("M6"), 6.0, std::int64_t{1}, std::string("fine")});
  t->appendRow({G("M10"), 10.0, std::int64_t{2}, std::monostate{}});
  t->appendRow({G("M12"), 12.0, std::int64_t{3}, G("粗牙")});
  t->appendRow({std::monostate{}, std::monostate{}, std::int64_t{4}, std::monostate{}});
  t->appendRow({G("abc"), 20.0, std::int64_t{5}});
  return t;
}

std::vector<int> Seen(const MemoryTable& t) {
  std::vector<int> rows;
  for (int i = 0; i < t.rowCount(); ++i) rows.push_back(t.sourceRow(i));
  return rows;
}

}  // namespace

TEST(MemoryTable, FilterSelectsRowsWithoutTouchingThem) {
  struct Case {
    std::string filter;
    std::vector<int> rows;
  };
  const Case cases[] = {
      {G("名称='abc'"), {4}},
      {"d>=10", {1, 2, 4}},
      {"d<10", {0}},
      {"d>12", {4}},
      {"d<=12", {0, 1, 2}},
      {"d<>10", {0, 2, 4}},
      {"n=3", {2}},
      {"N = 3", {2}},                       // field names ignore ASCII case, blanks allowed
      {"d>='10'", {1, 2, 4}},               // quoted number for a numeric field
      {G("名称>'M10'"), {0, 2, 4}},          // strings compare byte-wise: M6 and M12 sort after M10
      {"d>=10 and n<5", {1, 2}},
      {"d<7 or n=5", {0, 4}},
      {"(d<7 or d>15) and not n=5", {0}},
      {"10<=d", {1, 2, 4}},                 // literal first
      {G("note='粗牙'"), {2}},
      {"", {0, 1, 2, 3, 4}},                // empty filter shows all
  };
  for (const auto& c : cases) {
    auto t = Threads();
    t->setFilter(c.filter);
    t->setFiltered(true);
    EXPECT_EQ(Seen(*t), c.rows) << text::GbkToUtf8(c.filter);
    EXPECT_EQ(t->totalRows(), 5);
    t->setFiltered(false);
    EXPECT_EQ(t->rowCount(), 5);
  }
}

TEST(MemoryTable, BadFiltersAreRejectedAndTheOldOneStays) {
  const std::string bad[] = {
      G("名称'abc'"),        // the empty operator
      G("名称='O'Neil'"),    // an unescaped quote in the value
      "d>=",                 // no value
      "x=1",                 // no such field
      "d>=abc",              // not a number
      "d>='abc'",            // quoted text for a numeric field
      "(d>1",                // bracket not closed
      G("名称='abc"),        // quote not closed
      "1=1",                 // no field
      "d>1 and",             // dangling and
  };
  for (const auto& f : bad) {
    auto t = Threads();
    t->setFilter("n=1");
    t->setFiltered(true);
    EXPECT_THROW(t->setFilter(f), FilterError) << text::GbkToUtf8(f);
    EXPECT_EQ(t->filter(), "n=1");
    EXPECT_EQ(Seen(*t), std::vector<int>{0});
  }
}

TEST(MemoryTable, DoubledQuoteStandsForAQuote) {
  auto t = CreateMemoryTable({{"s", FieldType::String, 10}});
  t->appendRow({std::string("O'Neil")});
  t->appendRow({std::string("x")});
  t->setFilter("s='O''Neil'");
  t->setFiltered(true);
  EXPECT_EQ(Seen(*t), std::vector<int>{0});
}

TEST(MemoryTable, RowsAppendedWhileFilteredAreTested) {
  auto t = Threads();
  t->setFilter("n>4");
  t->setFiltered(true);
  t->appendRow({G("M20"), 20.0, std::int64_t{6}});
  t->appendRow({G("M3"), 3.0, std::int64_t{0}});
  EXPECT_EQ(Seen(*t), (std::vector<int>{4, 5}));
}

TEST(MemoryTable, RowsOfWrongWidth) {
  auto t = Threads();
  t->appendRow({G("M1")});
  EXPECT_TRUE(IsNull(t->value(5, 1)));
  EXPECT_THROW(t->appendRow({1.0, 2.0, 3.0, 4.0, 5.0}), std::invalid_argument);
}

TEST(MemoryTable, FieldsByNameIgnoreCase) {
  auto t = Threads();
  EXPECT_EQ(t->fieldIndex("D"), 1);
  EXPECT_EQ(t->fieldIndex(G("名称")), 0);
  EXPECT_EQ(t->fieldIndex("none"), -1);
}

TEST(GridColumnWidth, FollowsTheGridRule) {
  struct Case {
    std::string name;
    int display;
    int width;
  };
  const Case cases[] = {
      {"abcdef", 4, 8},                 // last title part of 6 characters, width 4
      {"a", 80, 60},                    // cut to 60
      {"a", 3, 6},                      // grows to 6
      {G("螺纹|公称直径"), 4, 10},      // only the part after the last "|" counts, in bytes (8)
      {"ab|c", 10, 10},
      {"abcdefghij", 10, 12},           // equal length counts too
      {std::string(70, 'x'), 10, 60},
      // 0x8F 0x7C is one character whose second byte equals "|": no title
      // level ends inside it.
      {std::string("abcdefg\x8F|"), 4, 9 + 2},           // the whole name counts
      {std::string("ab|cdefgh\x8F|"), 4, 8 + 2},         // the part after the real "|"
  };
  for (const auto& c : cases)
    EXPECT_EQ(GridColumnWidth(c.name, c.display), c.width) << text::GbkToUtf8(c.name);
}
