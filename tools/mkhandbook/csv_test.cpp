// The sample sources' CSV reader.
#include <gtest/gtest.h>

#include "csv.h"

using namespace mkhandbook;

TEST(Csv, FieldsQuotesAndLineEnds) {
  struct Case {
    std::string in;
    std::vector<CsvRow> out;
  };
  // Blank lines yield no row, bare CR and CRLF end rows like LF, a missing final newline still
  // closes the row, and empty input gives no rows.
  const std::vector<Case> cases = {
      {"a,b\n1,2\n", {{"a", "b"}, {"1", "2"}}},
      {"a,b\r\n1,2", {{"a", "b"}, {"1", "2"}}},
      {"a,,\n", {{"a", "", ""}}},
      {"\"x,y\",\"say \"\"hi\"\"\"\n", {{"x,y", "say \"hi\""}}},
      {"\"two\nlines\",z\n", {{"two\nlines", "z"}}},
      {"a\n\n\nb\n", {{"a"}, {"b"}}},
      {"a\rb\r", {{"a"}, {"b"}}},
      {"", {}},
  };
  // Streaming the input makes a failing case report which text it parsed.
  for (const Case& c : cases) EXPECT_EQ(ParseCsv(c.in), c.out) << c.in;
}

TEST(Csv, Errors) {
  // A quote left open until input ends throws.
  EXPECT_THROW(ParseCsv("a\n\"open,b\n"), std::runtime_error);
  // A row shorter than the header throws.
  EXPECT_THROW(ReadCsvTable("a,b\n1\n", "t.csv"), std::runtime_error);
  EXPECT_THROW(ReadCsvTable("", "t.csv"), std::runtime_error);
  // The three leading bytes must not stick to the first header name, or Has("CID") would fail.
  const CsvTable t = ReadCsvTable("\xEF\xBB\xBF" "CID,CName\n1,x\n", "t.csv");
  ASSERT_EQ(t.rows.size(), 1u);
  EXPECT_TRUE(t.Has("CID"));
  EXPECT_EQ(t.rows[0].at("CName"), "x");
}
