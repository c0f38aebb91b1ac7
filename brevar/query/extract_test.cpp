/*
 * Checks ExtractResult's layouts against a three-row bolt table whose values have GBK characters,
 * a trailing blank, a null and a key longer than 40 bytes. One table of cases covers one, two and
 * three key columns, a selected key column, more key columns than the grid has, and no key
 * columns. Further tests cover a filtered table with reordered grid columns and an empty table.
 * Each expected text is built from padding counts, so the byte arithmetic is visible in the case.
 */
#include "brevar/query/extract.h"

#include <gtest/gtest.h>

#include "platform/text/text.h"

using namespace brevar::query;
using dataset::FieldType;
using dataset::Value;
using text::G;

namespace {

std::string Sp(int n) { return std::string(static_cast<size_t>(n), ' '); }
const std::string kRule(50, '-');
// Every expected text ends with this line.
const std::string kEnd = Sp(24) + "\r\n";

// Columns A, d, D, B (A and B text, d and D numbers), as a bolt table.
std::unique_ptr<dataset::MemoryTable> Bolts() {
  auto t = dataset::CreateMemoryTable(
      {{"A", FieldType::String, 20}, {"d", FieldType::Float}, {"D", FieldType::Float}, {"B", FieldType::String, 20}});
  t->appendRow({G("M6"), 10.0, 11.5, G("细牙")});
  // G("螺栓M10 ") is 8 bytes in GBK and keeps its trailing blank, which trimming drops only when
  // measuring L.
  t->appendRow({G("螺栓M10 "), 16.0, std::monostate{}, std::string("x")});
  // This key is 45 bytes, past every padding width used below.
  t->appendRow({std::string("a-very-long-key-value-of-forty-bytes-and-more"), 3.0, 4.0, std::string("y")});
  return t;
}

std::vector<GridColumn> Columns(const dataset::MemoryTable& t) {
  std::vector<GridColumn> c;
  // Titles differ from field names, so the tests show that headings use field names and record
  // lines use titles.
  for (int i = 0; i < t.fieldCount(); ++i) c.push_back({i, G("标题") + t.fields()[static_cast<size_t>(i)].name});
  return c;
}

}  // namespace

TEST(Extraction, LayoutsByKeyColumnCount) {
  struct Case {
    const char* what;
    int k, selected, current;
    std::string text;
    int row;  // row the grid is left on, -1 unchanged
  };
  const std::string longKey = "a-very-long-key-value-of-forty-bytes-and-more";
  // Case three, third row: 45-byte key, "34", then 13 spaces reach 60. Case two: key and "3" make
  // 46, and 4 spaces reach 50.
  const Case cases[] = {
      {"one key column, the fourth column chosen", 1, 3, 0,
       "A" + Sp(30) + "B\r\n" + kRule + "\r\n" +                       //
           "M6" + Sp(38) + G("细牙") + "\r\n" +                          //
           G("螺栓M10 ") + Sp(40 - 8) + "x\r\n" +                        // GBK bytes: 螺栓 is four
           longKey + "y\r\n" + kEnd,                                    // no padding past 40
       2},
      {"two key columns: the second after 10 - L blanks, padded to 50", 2, 2, 1,
       "A" + Sp(10) + "d" + Sp(30) + "D\r\n" + kRule + "\r\n" +         //
           "M6" + Sp(8) + "10" + Sp(50 - 12) + "11.5\r\n" +              //
           G("螺栓M10 ") + Sp(3) + "16" + Sp(50 - 13) + "\r\n" +        // L is 7 after trimming; null is empty
           longKey + "3" + Sp(4) + "4\r\n" + kEnd,                      // L past 10: no blanks before 3
       2},
      {"three key columns: every gap measured by the first value", 3, 3, 0,
       "A" + Sp(10) + "d" + Sp(10) + "D" + Sp(30) + "B\r\n" + kRule + "\r\n" +  //
           "M6" + Sp(8) + "10" + Sp(8) + "11.5" + Sp(60 - 24) + G("细牙") + "\r\n" +
           G("螺栓M10 ") + Sp(3) + "16" + Sp(3) + Sp(60 - 16) + "x\r\n" +  //
           longKey + "34" + Sp(13) + "y\r\n" + kEnd,
       2},
      {"two key columns, the first column chosen", 2, 0, 1, kEnd, -1},
      {"two key columns, the second column chosen", 2, 1, 1, kEnd, -1},
      {"more key columns than the grid has", 5, 3, 1, kEnd, -1},
      {"no key columns: the current record, title by title", 0, 2, 1,
       G("标题A:    螺栓M10 \r\n标题d:    16\r\n标题D:    \r\n标题B:    x\r\n") + kEnd, -1},
  };
  for (const auto& c : cases) {
    auto t = Bolts();
    const Extraction e = ExtractResult(*t, Columns(*t), c.selected, c.k, c.current);
    EXPECT_EQ(e.text, c.text) << c.what;
    EXPECT_EQ(e.currentRow, c.row) << c.what;
  }
}

TEST(Extraction, ListsOnlyTheSeenRowsInGridOrder) {
  auto t = Bolts();
  t->setFilter("d>=10");
  t->setFiltered(true);
  // The grid shows B before A and hides the numbers.
  std::vector<GridColumn> cols = {{3, "B"}, {0, "A"}};
  // The filter d>=10 leaves rows 0 and 1. Column 0 here is B, so "细牙" (4 bytes) gets 36 spaces to
  // reach 40, and currentRow becomes the last seen row, 1.
  const Extraction e = ExtractResult(*t, cols, 1, 1, 0);
  EXPECT_EQ(e.text, "B" + Sp(30) + "A\r\n" + kRule + "\r\n" + G("细牙") + Sp(36) + "M6\r\n" + "x" + Sp(39) +
                        G("螺栓M10 ") + "\r\n" + kEnd);
  EXPECT_EQ(e.currentRow, 1);
}

TEST(Extraction, EmptyTable) {
  auto t = dataset::CreateMemoryTable({{"A", FieldType::String, 20}, {"B", FieldType::String, 20}});
  EXPECT_EQ(ExtractResult(*t, Columns(*t), 1, 1, -1).text, "A" + Sp(30) + "B\r\n" + kRule + "\r\n" + kEnd);
  EXPECT_EQ(ExtractResult(*t, Columns(*t), 1, 1, -1).currentRow, -1);
  // With no key columns and currentRow -1, every title gets an empty value.
  EXPECT_EQ(ExtractResult(*t, Columns(*t), 0, 0, -1).text, G("标题A:    \r\n标题B:    \r\n") + kEnd);
}
