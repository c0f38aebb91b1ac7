#include "platform/dataset/dataset.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>

#include "platform/text/text.h"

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
      {"n>=2 and d<100 and note is null", {1, 4}},      // a null d (row 3) is unknown: not seen
      {"n>=2 and (d<100 and n<=4)", {1, 2}},            // nested "and"
      {"not (n>=2 and d<100)", {0}},                     // "and" under "not": unknown stays unknown
      {G("n>=1 and 名称 like 'M1%' or n=4"), {1, 2, 3}},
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

namespace {

std::string Printf15g(double d) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15g", d);
  return buf;
}

std::string Shown(double d) {
  char buf[kNumberTextSize];
  return std::string(buf, NumberText(d, buf));
}

}  // namespace

TEST(NumberText, WritesWhatPrintfWritesForEdgeCases) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {0.0, "0"},
      {-0.0, "-0"},
      {1.0, "1"},
      {-1.5, "-1.5"},
      {10.0, "10"},
      {12.34, "12.34"},
      {0.1, "0.1"},
      {1.0 / 3, "0.333333333333333"},
      {2.0 / 3, "0.666666666666667"},
      {100000.0 / 7, "14285.7142857143"},
      {0.0001, "0.0001"},
      {0.00012345, "0.00012345"},
      {0.00009999999999999999, "0.0001"},     // rounds up into the fixed form
      {0.000099999999999999, "9.9999999999999e-05"},
      {999999999999999.0, "999999999999999"},
      {999999999999999.5, "1e+15"},           // rounds up out of it
      {999999999999999.4, "999999999999999"},
      {99999999999999.95, "100000000000000"},  // rounds up to the next power of ten
      {12345678901234.25, "12345678901234.2"},  // ties at the 15th digit go to the even digit
      {12345678901234.75, "12345678901234.8"},
      {123456789012345.5, "123456789012346"},
      {123456789012344.5, "123456789012344"},
      {1234567890123.125, "1234567890123.12"},
      {1e15, "1e+15"},
      {1e300, "1e+300"},
      {5e-324, "4.94065645841247e-324"},
      {0.5, "0.5"},
      {2.5, "2.5"},
      {0.125, "0.125"},
      {1234567890123456.0, "1.23456789012346e+15"},
      {123456789012345.6, "123456789012346"},
      {inf, "inf"},
      {-inf, "-inf"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Shown(c.value), c.text) << c.text;
    EXPECT_EQ(Shown(c.value), Printf15g(c.value)) << c.text;
  }
  EXPECT_EQ(Shown(std::numeric_limits<double>::quiet_NaN()), Printf15g(std::numeric_limits<double>::quiet_NaN()));
}

// The neighbours of every decimal boundary, ties at the 15th digit, and
// numbers of many magnitudes and shapes, against printf.
TEST(NumberText, WritesWhatPrintfWritesAcrossTheRange) {
  std::vector<double> values;
  for (int e = -6; e <= 16; ++e) {
    const double p = std::pow(10.0, e);
    double below = p, above = p;
    for (int i = 0; i < 40; ++i) {
      values.push_back(below = std::nextafter(below, 0.0));
      values.push_back(above = std::nextafter(above, 1e300));
    }
    values.push_back(p);
  }
  std::mt19937_64 rng(20240501);
  for (int i = 0; i < 300000; ++i) {
    // Exact ties at the 15th digit: 16 significant digits ending in 5,
    // with 1 to 4 of them after the point (halves to sixteenths).
    for (int f = 1; f <= 4; ++f) {
      const std::uint64_t low = 1000000000000000ull / (f == 1 ? 10 : f == 2 ? 100 : f == 3 ? 1000 : 10000);
      const double whole = static_cast<double>(low + rng() % (9 * low));
      const int parts = 1 << f;  // an odd number of 1/2^f: its last decimal digit is 5
      values.push_back(whole + static_cast<double>(2 * (rng() % (parts / 2)) + 1) / parts);
    }
    // Table-like numbers: hundredths, sevenths and thirds of integers.
    const double n = static_cast<double>(rng() % 10000000);
    values.push_back(n / 100);
    values.push_back(n / 7);
    values.push_back(-n / 3);
    // Any bit pattern of a magnitude from 1e-6 to 1e17.
    const double scale = std::pow(10.0, static_cast<int>(rng() % 24) - 7);
    values.push_back(scale * std::ldexp(static_cast<double>(rng() >> 11), -53));
    // Decimal text of up to 17 digits read as a double.
    char text[40];
    std::snprintf(text, sizeof text, "%llu.%llue%d", static_cast<unsigned long long>(rng() % 100000000),
                  static_cast<unsigned long long>(rng() % 1000000000), static_cast<int>(rng() % 20) - 10);
    values.push_back(std::strtod(text, nullptr));
  }
  int wrong = 0;
  for (double v : values) {
    if (Shown(v) == Printf15g(v)) continue;
    if (++wrong <= 10) ADD_FAILURE() << Printf15g(v) << " shown as " << Shown(v);
  }
  EXPECT_EQ(wrong, 0) << "of " << values.size();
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
