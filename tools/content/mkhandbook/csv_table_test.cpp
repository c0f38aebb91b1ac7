// The sample catalogue's CSV files read as tables.
#include "tools/content/mkhandbook/csv_table.h"

#include <gtest/gtest.h>

using namespace mkhandbook;

TEST(CsvTable, HeaderRowsAndFaults) {
  EXPECT_THROW(ReadCsvTable("a,b\n1\n", "t.csv"), std::runtime_error);
  EXPECT_THROW(ReadCsvTable("", "t.csv"), std::runtime_error);
  const CsvTable t = ReadCsvTable("\xEF\xBB\xBF" "CID,CName\n1,x\n", "t.csv");
  ASSERT_EQ(t.rows.size(), 1u);
  EXPECT_TRUE(t.Has("CID"));
  EXPECT_EQ(t.rows[0].at("CName"), "x");
  // A quote left open is an error naming the file and the line where the
  // field began.
  try {
    ReadCsvTable("CID,CName\n1,x\n2,\"open\n", "vt1.csv");
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "vt1.csv: unclosed quote in the field that begins on line 3");
  }
  // Records end at a lone CR as at LF: two rows, not one.
  const CsvTable cr = ReadCsvTable("CID,CName\r1,a\rb,2\n", "t.csv");
  ASSERT_EQ(cr.rows.size(), 2u);
  EXPECT_EQ(cr.rows[1].at("CID"), "b");
}
