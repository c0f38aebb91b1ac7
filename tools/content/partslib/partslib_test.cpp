// The parts library's families, tables and row filter.
#include <gtest/gtest.h>

#include <fstream>

#include "tools/content/partslib/partslib.h"
#include "platform/text/csv.h"
#include "platform/testsupport/temp_folder.h"

using namespace partslib;
namespace fs = std::filesystem;

// The files are CSV as every source of the suite: quoted fields keep their
// commas and doubled quotes; a broken file is an error naming its line.
TEST(PartsLibrary, TablesAreReadAsCsv) {
  // The quoted first field keeps its comma, a doubled quote reads as one, and "M3," gives a
  // second, empty cell.
  const Table t = ParseTable("规格,说明\r\n\"M8×1, 细牙\",\"说\"\"明\"\r\nM3,\r\n");
  ASSERT_EQ(t.rows.size(), 2u);
  EXPECT_EQ(t.rows[0], (std::vector<std::string>{"M8×1, 细牙", "说\"明"}));
  EXPECT_EQ(t.rows[1], (std::vector<std::string>{"M3", ""}));
  try {
    ParseTable("规格,说明\nM3,\"open\n");
    FAIL() << "an open quote was accepted";
  } catch (const text::CsvError& e) {
    EXPECT_EQ(e.Line(), 2);
  }
  // A field with text after its closing quote must throw CsvError.
  EXPECT_THROW(ParseFamilies("file,title\nljls,\"六角\"头\n"), text::CsvError);
}

TEST(PartsLibrary, FamiliesTablesAndFilter) {
  testsupport::TempFolder t;
  // The leading bytes fall into the header row, which is skipped. "../x" is dropped for its path
  // parts, and "ljlm" has no standard cell.
  std::ofstream(t.path() / "parts.csv") << "\xEF\xBB\xBF" "file,title,standard\r\n"
                                           "ljls,六角头螺栓,ISO 4014\r\n../x,越界,\r\nljlm,六角螺母\r\n";
  // M4 is short and M5 long, and the trailing blank line must give no row, which leaves three
  // rows.
  std::ofstream(t.path() / "ljls.csv") << "螺纹规格 d,螺距 P/mm,对边宽度 s|公称=max/mm\n"
                                          "M3,0.5,5.5\nM4,0.7\nM5,0.8,8,extra\n\n";
  const std::vector<Family> f = ReadFamilies(t.path());
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[0].file, "ljls");
  EXPECT_EQ(f[0].title, "六角头螺栓");
  EXPECT_EQ(f[0].standard, "ISO 4014");
  EXPECT_EQ(f[1].file, "ljlm");
  EXPECT_EQ(f[1].standard, "");

  const Table table = ReadTable(t.path(), "ljls");
  EXPECT_EQ(table.titles, (std::vector<std::string>{"螺纹规格 d", "螺距 P/mm", "对边宽度 s|公称=max/mm"}));
  ASSERT_EQ(table.rows.size(), 3u);
  EXPECT_EQ(table.rows[1], (std::vector<std::string>{"M4", "0.7", ""}));
  EXPECT_EQ(table.rows[2], (std::vector<std::string>{"M5", "0.8", "8"}));
  EXPECT_EQ(FilterRows(table, ""), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(FilterRows(table, "M4"), (std::vector<int>{1}));
  // "0." occurs in every row's pitch column, so all three rows match.
  EXPECT_EQ(FilterRows(table, "0."), (std::vector<int>{0, 1, 2}));
  EXPECT_TRUE(FilterRows(table, "M30").empty());

  // ljlm.csv was never written; the missing file reads as empty and gives a table without titles.
  EXPECT_TRUE(ReadTable(t.path(), "ljlm").titles.empty());
  // A folder without parts.csv gives no families instead of an error.
  EXPECT_TRUE(ReadFamilies(t.path() / "none").empty());
}
