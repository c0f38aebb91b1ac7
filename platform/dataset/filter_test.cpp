#include "platform/dataset/filter.h"

#include <gtest/gtest.h>

#include "platform/text/text.h"

using namespace dataset;
using text::G;

namespace {

// One field of each kind the filter tests, with nulls in every column.
std::unique_ptr<MemoryTable> Parts() {
  auto t = CreateMemoryTable({{G("名称"), FieldType::String, 20},
                              {"d", FieldType::Float},
                              {"n", FieldType::Integer},
                              {G("出厂 日期"), FieldType::Date},
                              {"ok", FieldType::Boolean},
                              {"note", FieldType::Memo},
                              {"pic", FieldType::Graphic},
                              {"t", FieldType::Time}});
  t->appendRow({G("螺栓M6"), 6.0, std::int64_t{1}, std::string("2024-05-01"), true, std::string("fine"),
                std::monostate{}, std::string("08:30:00")});
  t->appendRow({G("螺母M10"), 10.0, std::int64_t{2}, std::string("2023-12-31"), false, std::monostate{},
                std::monostate{}, std::string("12:00:00")});
  t->appendRow({G("垫圈"), 12.5, std::int64_t{3}, std::string("2024-01-15"), true, G("粗牙"), std::monostate{},
                std::monostate{}});
  t->appendRow({std::monostate{}, std::monostate{}, std::monostate{}, std::monostate{}, std::monostate{}});
  t->appendRow({std::string("abc_%"), 100.0, std::int64_t{-5}, std::string("2024-05-01"), false,
                std::string("it's")});
  t->appendRow({std::string("Abc"), 9.99, std::int64_t{10}, std::string("2000-02-29")});
  return t;
}

std::vector<int> Seen(const MemoryTable& t) {
  std::vector<int> rows;
  for (int i = 0; i < t.rowCount(); ++i) rows.push_back(t.sourceRow(i));
  return rows;
}

}  // namespace

TEST(FilterLanguage, SelectsTheRowsThatHold) {
  struct Case {
    const char* filter;  // UTF-8, converted to GBK
    std::vector<int> rows;
  };
  const Case cases[] = {
      // comparisons of each type
      {"名称='垫圈'", {2}},
      {"名称<>'垫圈'", {0, 1, 4, 5}},               // null is neither equal nor unequal
      {"名称>='a'", {0, 1, 2, 4}},                  // bytes: "Abc" < "a" < "abc_%" < any GBK character
      {"名称<'a'", {5}},
      {"名称>'z'", {0, 1, 2}},                      // GBK lead bytes are above every ASCII byte
      {"d>=10", {1, 2, 4}},
      {"d<10", {0, 5}},
      {"d=12.5", {2}},
      {"d>'9.5'", {1, 2, 4, 5}},                    // a quoted number for a number field
      {"n<0", {4}},
      {"n>=-5 and n<=1", {0, 4}},
      {"n>2", {2, 5}},                              // 10 > 2 as numbers, not as text
      {"ok=true", {0, 2}},
      {"ok<>true", {1, 4}},
      {"[出厂 日期]='2024-05-01'", {0, 4}},
      {"[出厂 日期]>='2024/1/1'", {0, 2, 4}},        // dates as dates, not as text
      {"[出厂 日期]<'2024-01-15'", {1, 5}},
      {"t>='10:00'", {1}},
      {"t<'08:30:01'", {0}},
      {"note='it''s'", {4}},
      {"note='粗牙'", {2}},
      // field against field, literal first
      {"d>n", {0, 1, 2, 4}},
      {"10<=d", {1, 2, 4}},
      {"'垫圈'=名称", {2}},
      // like
      {"名称 like '螺%'", {0, 1}},
      {"名称 like '%M%'", {0, 1}},
      {"名称 like '螺_M6'", {0}},                   // _ is one whole double-byte character
      {"名称 like '螺__M6'", {}},
      {"名称 like '_'", {}},
      {"名称 like '__'", {2}},
      {"名称 like 'abc'", {}},                      // like is whole-value and case-sensitive
      {"名称 like 'a%'", {4}},
      {"名称 like '%'", {0, 1, 2, 4, 5}},           // null never matches
      {"名称 not like '螺%'", {2, 4, 5}},
      {"d like '1%'", {1, 2, 4}},                   // numbers match by their shown text
      // nulls
      {"名称 is null", {3}},
      {"d is not null", {0, 1, 2, 4, 5}},
      {"pic is null", {0, 1, 2, 3, 4, 5}},
      {"not 名称='垫圈'", {0, 1, 4, 5}},             // unknown stays unknown under not
      {"名称='垫圈' or d is null", {2, 3}},
      // connectives and brackets, keywords in any case
      {"d>=10 AND 名称 LIKE '%螺%'", {1}},
      {"d<7 Or n=10", {0, 5}},
      {"(d<7 or d>50) and not n=-5", {0}},
      {"not (d<7 or d>50)", {1, 2, 5}},
      {"not not n=1", {0}},
      {"((n=1))", {0}},
      {"N = 2", {1}},                               // ASCII case of field names ignored, blanks allowed
      {"[名称]='垫圈'", {2}},
      {"出厂 日期='2024-05-01'", {0, 4}},             // a name with a blank also stands without brackets
  };
  for (const auto& c : cases) {
    auto t = Parts();
    t->setFilter(G(c.filter));
    t->setFiltered(true);
    EXPECT_EQ(Seen(*t), c.rows) << c.filter;
  }
}

TEST(FilterLanguage, RejectsEverythingElse) {
  const char* bad[] = {
      "名称'abc'",             // the empty operator item
      "名称='O'Neil'",         // a quote in the value
      "名称=",                 // no value
      "=1",                    // no field
      "1=1",                   // no field on either side
      "x=1",                   // no such field
      "[x]=1",                 // no such field in brackets
      "[名称='a'",             // bracket not closed
      "d>=abc",                // not a number
      "d>='abc'",              // quoted text for a number field
      "d>=1x",                 // a number glued to letters
      "[出厂 日期]>2024",       // a date needs a quoted date
      "[出厂 日期]>'2024-02-30'", // no such day
      "[出厂 日期]>'yesterday'",
      "t>'25:00'",
      "pic=1",                 // pictures cannot be compared
      "pic like '%'",
      "(d>1",                  // bracket not closed
      "d>1)",
      "()",
      "名称='abc",             // quote not closed
      "d>1 and",               // dangling connective
      "or d>1",
      "not",
      "d>1 d<2",
      "d == 1",
      "d => 1",
      "d like 1",              // like needs a quoted pattern
      "d like",
      "d is",
      "d is not",
      "d is empty",
      "d",
      "",
      "   ",
  };
  for (const char* f : bad) {
    const std::string gbk = G(f);
    EXPECT_THROW(Filter::Parse(gbk, Parts()->fields()), FilterError) << f;
  }
}

TEST(FilterLanguage, ARejectedTextLeavesTheOldFilter) {
  auto t = Parts();
  t->setFilter("n=1");
  t->setFiltered(true);
  EXPECT_THROW(t->setFilter(G("名称'abc'")), FilterError);
  EXPECT_EQ(t->filter(), "n=1");
  EXPECT_EQ(Seen(*t), std::vector<int>{0});
  t->setFilter("  ");  // blank: no filter
  EXPECT_EQ(t->rowCount(), 6);
}

TEST(FilterLanguage, DeepNestingIsRefusedNotOverflowed) {
  const std::vector<Field> fields = {{"n", FieldType::Integer}};
  std::string deep(5000, '(');
  deep += "n=1" + std::string(5000, ')');
  EXPECT_THROW(Filter::Parse(deep, fields), FilterError);
  std::string nots;
  for (int i = 0; i < 5000; ++i) nots += "not ";
  EXPECT_THROW(Filter::Parse(nots + "n=1", fields), FilterError);
  std::string ok(50, '(');
  ok += "n=1" + std::string(50, ')');
  EXPECT_NO_THROW(Filter::Parse(ok, fields));
}

TEST(FilterLanguage, LikeWalksWholeCharacters) {
  struct Case {
    const char* text;
    const char* pattern;
    bool match;
  };
  const Case cases[] = {
      {"", "", true},         {"", "%", true},          {"", "_", false},        {"a", "a", true},
      {"ab", "a", false},     {"ab", "a%", true},       {"ab", "%b", true},      {"abc", "a%c", true},
      {"abc", "a_c", true},   {"abc", "%%c", true},     {"aXbXc", "%X%X%", true}, {"aXb", "%X%X%", false},
      {"螺栓", "螺_", true},  {"螺栓", "___", false},   {"螺栓", "%栓", true},   {"a螺", "a_", true},
      {"螺栓M6", "螺栓%", true}, {"螺栓M6", "%M6", true},  {"螺栓M6", "%栓M%", true}, {"螺栓M6", "螺栓M6", true},
      {"螺栓M6", "栓%", false},  {"螺栓M6", "%螺", false}, {"螺栓M6", "%M7%", false}, {"螺栓", "螺栓M6", false},
      {"%", "%", true},       {"a%b", "%a%", true},
  };
  const std::vector<Field> fields = {{"s", FieldType::String, 40}};
  for (const auto& c : cases) {
    EXPECT_EQ(LikeMatches(G(c.text), G(c.pattern)), c.match) << c.text << " like " << c.pattern;
    // The filter's own matching (plain searches for simple shapes) agrees.
    const Filter f = Filter::Parse("s like '" + G(c.pattern) + "'", fields);
    EXPECT_EQ(f.Matches({G(c.text)}), c.match) << c.text << " like " << c.pattern << " in a filter";
  }
  // The trail byte of one character and the lead byte of the next never
  // make a character of their own: C4 C3 must not be found in C3C4 C3C4,
  // where those bytes straddle the two characters.
  const std::string straddle = "\xC3\xC4\xC3\xC4";  // two characters C3C4 C3C4
  EXPECT_FALSE(LikeMatches(straddle, "%\xC4\xC3%"));
  EXPECT_TRUE(LikeMatches(straddle, "%\xC3\xC4"));
  for (const char* pattern : {"s like '%\xC4\xC3%'", "s like '\xC4\xC3%'"})
    EXPECT_FALSE(Filter::Parse(pattern, fields).Matches({straddle})) << pattern;
  EXPECT_TRUE(Filter::Parse("s like '%\xC3\xC4'", fields).Matches({straddle}));
  EXPECT_TRUE(Filter::Parse("s like '\xC3\xC4%'", fields).Matches({straddle}));
}

TEST(FilterLanguage, DateKeysOrderDaysAndTimes) {
  double a, b;
  ASSERT_TRUE(DateKey("2024-05-01", a));
  ASSERT_TRUE(DateKey("2024/5/1", b));
  EXPECT_EQ(a, b);
  ASSERT_TRUE(DateKey("2024-05-01 00:00:01", b));
  EXPECT_LT(a, b);
  ASSERT_TRUE(DateKey("2023-12-31 23:59:59", b));
  EXPECT_GT(a, b);
  EXPECT_TRUE(DateKey("2000-02-29", a));
  EXPECT_FALSE(DateKey("1900-02-29", a));
  EXPECT_FALSE(DateKey("2024-13-01", a));
  EXPECT_FALSE(DateKey("2024-05", a));
  EXPECT_FALSE(DateKey("2024-05/01", a));
  EXPECT_FALSE(DateKey("12:60", a));
  EXPECT_FALSE(DateKey("", a));
}
