// The strict CSV reader: records, fields, quotes, line ends, and the faults
// it names by line.
#include "platform/text/csv.h"

#include <gtest/gtest.h>

using text::CsvError;
using text::CsvRecord;
using text::ParseCsv;

TEST(Csv, RecordsFieldsQuotesAndLineEnds) {
  struct Case {
    std::string in;
    std::vector<CsvRecord> out;
  };
  const Case cases[] = {
      {"a,b\n1,2\n", {{"a", "b"}, {"1", "2"}}},
      {"a,b\r\n1,2", {{"a", "b"}, {"1", "2"}}},
      // A lone CR ends a record like LF and CR LF do.
      {"a\rb\n", {{"a"}, {"b"}}},
      {"a\rb\r", {{"a"}, {"b"}}},
      {"a\r\rb\r\n\r\nc\n\rd", {{"a"}, {"b"}, {"c"}, {"d"}}},
      // Empty lines are no records; a line of an empty quoted field is one.
      {"a\n\n\nb\n", {{"a"}, {"b"}}},
      {"\r\n\r\na", {{"a"}}},
      {"\"\"\n", {{""}}},
      {"", {}},
      {"\n\r\n", {}},
      // Empty fields, also the last one after a final comma.
      {"a,,\n", {{"a", "", ""}}},
      {",\n", {{"", ""}}},
      {"a,", {{"a", ""}}},
      // Quoted fields: commas, quotes and line ends inside, kept byte for byte.
      {"\"x,y\",\"say \"\"hi\"\"\"\n", {{"x,y", "say \"hi\""}}},
      {"\"two\nlines\",z\n", {{"two\nlines", "z"}}},
      {"\"two\r\nlines\"\r\nz", {{"two\r\nlines"}, {"z"}}},
      {"\"a\rb\"", {{"a\rb"}}},
      {"\"\",\"\"\"\"", {{"", "\""}}},
      {"1,\"\"\r\n", {{"1", ""}}},
      // Nothing is trimmed; bytes of any encoding pass unchanged.
      {" a , b \n", {{" a ", " b "}}},
      {"\xB9\xA4,\xB3\xCC\r\n", {{"\xB9\xA4", "\xB3\xCC"}}},
      // A UTF-8 byte-order mark at the start is not part of the first field.
      {"\xEF\xBB\xBF" "CID,x\n", {{"CID", "x"}}},
      {"CID,\xEF\xBB\xBF\n", {{"CID", "\xEF\xBB\xBF"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseCsv(c.in), c.out) << testing::PrintToString(c.in);
}

TEST(Csv, EmptyLinesKeptAsEmptyRecordsWhenAsked) {
  struct Case {
    std::string in;
    std::vector<CsvRecord> out;
  };
  const Case cases[] = {
      {"a\n\nb\n", {{"a"}, {}, {"b"}}},
      {"a\r\n\r\n\r\nb", {{"a"}, {}, {}, {"b"}}},
      {"\na", {{}, {"a"}}},
      // The line end of the last record ends the text, it opens no record.
      {"a\n", {{"a"}}},
      {"a\n\n", {{"a"}, {}}},
      // A line end inside a quoted field is no empty line.
      {"\"x\n\ny\"\n", {{"x\n\ny"}}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ParseCsv(c.in, {.keepEmptyLines = true}), c.out) << testing::PrintToString(c.in);
}

TEST(Csv, FaultsNameTheirLine) {
  struct Case {
    std::string in;
    int line;
  };
  const Case cases[] = {
      // An unclosed quote: the line where its field began.
      {"\"open", 1},
      {"a\n\"open,b\n", 2},
      {"名称,值\n\"甲,1\n乙,2\n", 2},
      {"a\r\"b\rc", 2},
      {"a\r\n\r\n\"multi\r\nline\"\"\n", 3},
      {"x,\"a\"\"", 1},
      // A quote inside a field that does not begin with one.
      {"ab\"c\n", 1},
      {"a\nb,c\"d\n", 2},
      {"\"q\nq\",x\"", 2},
      {"a \"b\"", 1},
      // Text after a closing quote.
      {"\"ab\"c", 1},
      {"\"a\nb\"c", 2},
      {"\"a\" ,b", 1},
  };
  for (const Case& c : cases) {
    try {
      ParseCsv(c.in);
      ADD_FAILURE() << "no error for " << testing::PrintToString(c.in);
    } catch (const CsvError& e) {
      EXPECT_EQ(e.Line(), c.line) << testing::PrintToString(c.in);
      EXPECT_NE(std::string(e.what()).find("line " + std::to_string(c.line)), std::string::npos) << e.what();
    }
  }
}
