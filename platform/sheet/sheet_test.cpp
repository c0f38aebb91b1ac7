// The spreadsheet reader: the catalogue's title and row rules as a table,
// number and date texts, and the same workbook read from every format
// (active sheet, Chinese titles, GBK and UTF-8 CSV), with the faults a
// reader's own file can have.
#include "platform/sheet/sheet.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>

#include "platform/sheet/testing/sheet_writers.h"
#include "platform/testsupport/temp_folder.h"
#include "platform/text/text.h"

namespace {

using sheet::Rows;
using namespace sheet::testing;
namespace fs = std::filesystem;

using text::G;

void Put(const fs::path& p, std::string_view bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Each case feeds hand-made rows straight to TakeTable, so the title and row rules are checked
// without any file format in between.
TEST(SheetTable, TitleAndRowStopRules) {
  struct Case {
    const char* what;
    Rows sheet;
    Rows table;
  };
  // Builds 300 titles "t0".."t299" over data "0".."299". Every title is non-empty, so only the
  // column limit can end the titles, and the names let the last kept cell be checked.
  const Rows cases_255 = [] {
    Rows r(2);
    for (int c = 0; c < 300; ++c) {
      r[0].push_back("t" + std::to_string(c));
      r[1].push_back(std::to_string(c));
    }
    return r;
  }();
  // In the fourth case " " trims to empty, so the row {"", " ", "beyond"} ends the table even
  // though "beyond" lies past n = 2. In the fifth case {"", "2"} is taken because its trimmed
  // texts joined give "2", and {"3"} comes back padded with "" to n = 2.
  const Case cases[] = {
      {"three titles, three rows, an empty fourth row ends it; the fifth is not read",
       {{"A", "B", "C"}, {"1", "2", "3"}, {"4", "5", "6"}, {"7", "8", "9"}, {}, {"x", "y", "z"}},
       {{"A", "B", "C"}, {"1", "2", "3"}, {"4", "5", "6"}, {"7", "8", "9"}}},
      {"an empty second title gives one column, even with later titles",
       {{"A", "", "C"}, {"1", "2", "3"}},
       {{"A"}, {"1"}}},
      {"a blank (spaces only) title stops the titles too",
       {{"A", "  ", "C"}, {"1", "2", "3"}},
       {{"A"}, {"1"}}},
      {"a row whose first n cells are empty ends the table, text further right or not",
       {{"A", "B"}, {"1", "2"}, {"", " ", "beyond"}, {"3", "4"}},
       {{"A", "B"}, {"1", "2"}}},
      {"a row with only its second cell ends nothing",
       {{"A", "B"}, {"", "2"}, {"3"}},
       {{"A", "B"}, {"", "2"}, {"3", ""}}},
      {"texts are kept untrimmed, short rows padded",
       {{" A ", "B\t"}, {" 1", ""}},
       {{" A ", "B\t"}, {" 1", ""}}},
      {"an empty first title gives no table", {{"", "B"}, {"1", "2"}}, {}},
      {"no rows give no table", {}, {}},
      {"a title row alone is a table without data rows", {{"A"}}, {{"A"}}},
  };
  // << c.what names the failing case in the report.
  for (const Case& c : cases) EXPECT_EQ(sheet::TakeTable(c.sheet), c.table) << c.what;

  // Index 254 is column 255, the last one kept, so "t254" and "254" show the cut falls right after
  // it and not before.
  const Rows wide = sheet::TakeTable(cases_255);
  ASSERT_EQ(wide.size(), 2u);
  EXPECT_EQ(wide[0].size(), 255u) << "titles stop after column 255";
  EXPECT_EQ(wide[0][254], "t254");
  EXPECT_EQ(wide[1][254], "254");
}

TEST(SheetTexts, NumbersDatesAndFormats) {
  // 0.1 + 0.2 is 0.30000000000000004 as a double, and 15 significant digits turn it into "0.3".
  // -0.0 prints as "0". Exponents get a sign and at least two digits, as in "1.5E-07".
  const std::pair<double, const char*> numbers[] = {
      {10.0, "10"}, {0.1, "0.1"}, {0.1 + 0.2, "0.3"}, {1.25, "1.25"}, {-3.5, "-3.5"},
      {12345678901.5, "12345678901.5"}, {1e20, "1E+20"}, {1.5e-7, "1.5E-07"}, {0.0, "0"}, {-0.0, "0"},
  };
  for (const auto& [v, want] : numbers) EXPECT_EQ(sheet::GeneralNumber(v), want) << v;

  // Stored texts the reader takes as they are must be what GeneralNumber
  // would write; the others go through it.
  const std::pair<const char*, bool> stored[] = {
      {"10", true},        {"0.1", true},          {"-3.5", true},       {"0", true},
      {"26.25", true},     {"0.0001", true},       {"123456789012345", true},
      {"1234567890.12345", true},                  {"10.0", false},      {"0.10", false},
      {"010", false},      {"-0", false},          {"1E+20", false},     {"0.00001", false},
      {"1234567890123456", false},                 {"0.1000000000000001", false},
      {".5", false},       {"5.", false},          {"", false},          {"1e5", false},
  };
  // Each accepted text must round-trip: strtod and then GeneralNumber give the same text back,
  // which is why the reader may keep it unconverted. "-0" fails because GeneralNumber(-0.0) writes
  // "0". "0.00001" fails because it lies below 0.0001, where the exponent form starts.
  // "1234567890123456" fails because it has 16 digits.
  for (const auto& [t, same] : stored) {
    EXPECT_EQ(sheet::IsGeneralNumberText(t), same) << t;
    if (same) {
      EXPECT_EQ(sheet::GeneralNumber(std::strtod(t, nullptr)), t) << t;
    }
  }

  using K = sheet::DateKind;
  struct DateCase {
    double serial;
    K kind;
    bool date1904;
    const char* want;
  };
  // Serial 60 is 1900-02-29 in the 1900 system, so serials 59 and 61 straddle it. With date1904
  // serial 0 is 1904-01-01. 0.999999999 falls 1e-9 of a day (about 86 microseconds) short of
  // midnight, so it rounds up and the time alone reads 00:00:00.
  const DateCase dates[] = {
      {45356, K::Date, false, "2024-03-05"},      {36525, K::Date, false, "1999-12-31"},
      {36585, K::Date, false, "2000-02-29"},      {1, K::Date, false, "1900-01-01"},
      {59, K::Date, false, "1900-02-28"},         {60, K::Date, false, "1900-02-29"},
      {61, K::Date, false, "1900-03-01"},         {0, K::Date, true, "1904-01-01"},
      {45356.5, K::DateTime, false, "2024-03-05 12:00:00"},
      {0.4306134259259259, K::Time, false, "10:20:05"},
      {0.999999999, K::Time, false, "00:00:00"},  // rounds to the next midnight
  };
  for (const DateCase& d : dates) EXPECT_EQ(sheet::SerialDateText(d.serial, d.kind, d.date1904), d.want) << d.serial;

  // Letters inside quotes or after a backslash are literal: "mm" in quotes and \m give None. The
  // quoted CJK text around y, m and d still leaves a date, and [h] counts as elapsed time while
  // [Red] is not a time code.
  const std::pair<const char*, K> codes[] = {
      {"yyyy-mm-dd", K::Date},         {"m/d/yy", K::Date},          {"d-mmm", K::Date},
      {"hh:mm:ss", K::Time},           {"mm:ss", K::Time},           {"[h]:mm", K::Time},
      {"h:mm AM/PM", K::Time},         {"yyyy-mm-dd hh:mm", K::DateTime},
      {"General", K::None},            {"0.00", K::None},            {"0.00E+00", K::None},
      {"#,##0 \"mm\"", K::None},       {"[Red]0.00;[Blue]-0.00", K::None},
      {"yyyy\"年\"m\"月\"d\"日\"", K::Date}, {"0.0\\m", K::None},
  };
  for (const auto& [code, kind] : codes) EXPECT_EQ(sheet::KindOfFormatCode(code), kind) << code;
  // Built-in format ids 14, 22 and 21 are checked to give a date, a date-time and a time; id 2
  // gives none.
  EXPECT_EQ(sheet::KindOfBuiltinFormat(14), K::Date);
  EXPECT_EQ(sheet::KindOfBuiltinFormat(22), K::DateTime);
  EXPECT_EQ(sheet::KindOfBuiltinFormat(21), K::Time);
  EXPECT_EQ(sheet::KindOfBuiltinFormat(2), K::None);
}

// The thread table of the tests: a first sheet that must not be read and
// the active second sheet, with a gap after three data rows.
std::vector<SheetSpec> ThreadBook(bool withBool) {
  // Sheet 0 holds one text, so reading the wrong sheet shows at once. The empty row after the
  // third data row is the gap, and "after the gap" must never be read.
  std::vector<SheetSpec> book(2);
  book[0] = {"first", {{T("not this one")}}};
  book[1].name = "螺纹";
  book[1].rows = {
      {T("名称"), T("d"), T("P"), T("日期"), T("时间")},
      {T("粗牙"), N(10), N(1.5), Date("2024-03-05", 45356), Time("10:20:05", 0.4306134259259259)},
      {T("细牙"), N(10), N(1.25), Date("1999-12-31", 36525), Time("00:00:01", 1.0 / 86400)},
      {T("M0.1"), N(0.1), N(12345678901.5), Date("2000-02-29", 36585), Time("23:59:59", 86399.0 / 86400)},
      {},
      {T("after the gap")},
  };
  // The sixth column reaches only the title and the first two data rows. The third data row is
  // therefore padded with "" by TakeTable, which is the "" pushed in ThreadTable.
  if (withBool) {
    book[1].rows[0].push_back(T("Ok"));
    book[1].rows[1].push_back(B(true));
    book[1].rows[2].push_back(B(false));
  }
  return book;
}

Rows ThreadTable(bool withBool) {
  // The expected texts are GBK: G converts the CJK literals. 12345678901.5 keeps its fraction
  // since it has only 12 significant digits.
  Rows t = {
      {G("名称"), "d", "P", G("日期"), G("时间")},
      {G("粗牙"), "10", "1.5", "2024-03-05", "10:20:05"},
      {G("细牙"), "10", "1.25", "1999-12-31", "00:00:01"},
      {"M0.1", "0.1", "12345678901.5", "2000-02-29", "23:59:59"},
  };
  if (withBool) {
    t[0].push_back("Ok");
    t[1].push_back("TRUE");
    t[2].push_back("FALSE");
    t[3].push_back("");
  }
  return t;
}

// The blank line between the CRLF line ends is the gap row. The CSV cases hold no boolean column,
// so they are checked with withBool false.
std::string ThreadCsvUtf8() {
  return "名称,d,P,日期,时间\r\n粗牙,10,1.5,2024-03-05,10:20:05\r\n细牙,10,1.25,1999-12-31,00:00:01\r\n"
         "M0.1,0.1,12345678901.5,2000-02-29,23:59:59\r\n\r\nafter the gap\r\n";
}

TEST(SheetFormats, EveryFormatGivesTheActiveSheetsTable) {
  testsupport::TempFolder dir("sheet_test");
  // Active index 1 makes the second sheet the one to read in both .xlsx variants and the .ods.
  WriteXlsx(dir / "shared.xlsx", ThreadBook(true), 1);
  WriteXlsx(dir / "inline.xlsx", ThreadBook(true), 1, /*inlineStrings=*/true);
  WriteOds(dir / "book.ods", ThreadBook(true), 1);
  Put(dir / "utf8.csv", ThreadCsvUtf8());
  Put(dir / "bom.csv", "\xEF\xBB\xBF" + ThreadCsvUtf8());
  // All three CSV files end in .csv, so their encoding must be told from the bytes alone.
  Put(dir / "gbk.csv", text::Utf8ToGbk(ThreadCsvUtf8()));
  // SHEET_XLS_FIXTURES is a path given to the build; no writer here makes .xls files.
  const fs::path xls = fs::path(SHEET_XLS_FIXTURES) / "active_second.xls";

  struct Case {
    fs::path file;
    bool withBool;
  };
  const Case cases[] = {
      {dir / "shared.xlsx", true}, {dir / "inline.xlsx", true}, {dir / "book.ods", true},
      {dir / "utf8.csv", false},   {dir / "bom.csv", false},    {dir / "gbk.csv", false},
      {xls, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.filename().string());
    const Rows rows = sheet::ReadActiveSheet(c.file);
    // Reading ends at the gap: the row after it is not read.
    EXPECT_EQ(rows.size(), 4u);
    EXPECT_EQ(sheet::TakeTable(rows), ThreadTable(c.withBool));
  }
  // The same rules on the second .xls: an empty second title.
  EXPECT_EQ(sheet::TakeTable(sheet::ReadActiveSheet(fs::path(SHEET_XLS_FIXTURES) / "title_gap.xls")),
            (Rows{{"A"}, {"1"}}));
}

TEST(SheetFormats, FirstSheetWhenTheActiveOneIsFirst) {
  testsupport::TempFolder dir("sheet_test");
  WriteXlsx(dir / "a.xlsx", ThreadBook(false), 0);
  WriteOds(dir / "a.ods", ThreadBook(false), 0);
  // With index 0 active, only the first sheet's single cell comes back.
  for (const char* name : {"a.xlsx", "a.ods"})
    EXPECT_EQ(sheet::ReadActiveSheet(dir / name), (Rows{{"not this one"}})) << name;
}

// The zip holds no settings.xml, so the single table S is what gets read.
TEST(SheetFormats, OdsRepeatsAnnotationsAndParagraphs) {
  testsupport::TempFolder dir("sheet_test");
  const std::string content =
      "<?xml version=\"1.0\"?><office:document-content "
      "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
      "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
      "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body><office:spreadsheet>"
      "<table:table table:name=\"S\">"
      "<table:table-row><table:table-cell table:number-columns-repeated=\"3\" office:value-type=\"string\">"
      "<text:p>t</text:p></table:table-cell><table:table-cell office:value-type=\"string\">"
      "<office:annotation><text:p>note</text:p></office:annotation><text:p>a<text:s text:c=\"2\"/>b</text:p>"
      "<text:p>second</text:p></table:table-cell></table:table-row>"
      "<table:table-row table:number-rows-repeated=\"2\"><table:table-cell office:value-type=\"percentage\" "
      "office:value=\"0.05\"><text:p>5%</text:p></table:table-cell></table:table-row>"
      "<table:table-row table:number-rows-repeated=\"100000000\"><table:table-cell/></table:table-row>"
      "</table:table></office:spreadsheet></office:body></office:document-content>";
  // number-columns-repeated="3" copies "t" to three columns. The annotation's text is dropped,
  // text:s c="2" gives two spaces, and a second paragraph joins after "\n". The percentage cell
  // gives its office:value "0.05", not its shown "5%", twice. The last row is repeated a hundred
  // million times but holds no text, so reading stops there instead of expanding it.
  WriteZip(dir / "r.ods", {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"}, {"content.xml", content}});
  EXPECT_EQ(sheet::ReadActiveSheet(dir / "r.ods"),
            (Rows{{"t", "t", "t", "a  b\nsecond"}, {"0.05"}, {"0.05"}}));
}

TEST(SheetFaults, FilesThatAreNoWorkbookAreRefused) {
  testsupport::TempFolder dir("sheet_test");
  WriteXlsx(dir / "good.xlsx", ThreadBook(false), 1);
  std::string good;
  {
    std::ifstream in(dir / "good.xlsx", std::ios::binary);
    good.assign(std::istreambuf_iterator<char>(in), {});
  }
  Put(dir / "text.xlsx", "this is not a workbook");
  // Half of a good zip loses its end, so the archive no longer opens as a whole.
  Put(dir / "cut.xlsx", good.substr(0, good.size() / 2));
  // Eight leading bytes and then 600 zeros, under a .xls name, so there is no workbook to find.
  Put(dir / "compound.xls", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(600, '\0'));
  Put(dir / "notes.doc", "plain words");
  WriteZip(dir / "nobook.xlsx", {{"readme.txt", "hello"}});
  // Only part names mark this zip, so the refusal rests on those names and not on any content.
  WriteZip(dir / "encrypted.xlsx", {{"EncryptionInfo", "x"}, {"EncryptedPackage", "y"}});
  WriteZip(dir / "badxml.xlsx", {{"xl/workbook.xml", "<workbook><sheets><sheet name='a' r:id='x'"}});
  // A quote inside an unquoted field makes the CSV reader refuse the file.
  Put(dir / "quote.csv", "a,b\"c\n");
  // "missing.xlsx" is never written, so a file that does not open is refused the same way.
  for (const char* name : {"missing.xlsx", "text.xlsx", "cut.xlsx", "compound.xls", "notes.doc", "nobook.xlsx",
                           "encrypted.xlsx", "badxml.xlsx", "quote.csv"}) {
    EXPECT_THROW(sheet::ReadActiveSheet(dir / name), sheet::SheetError) << name;
  }
  // The second read checks the message; EXPECT_THROW above has already required the throw.
  try {
    sheet::ReadActiveSheet(dir / "encrypted.xlsx");
  } catch (const sheet::SheetError& e) {
    EXPECT_EQ(e.what(), G("工作簿已加密"));
  }
}

// FreeXL runs in a child process: a crash there (here one made on purpose
// in the child) refuses the file and leaves the reader working. A damaged
// file found by fuzzing, on which FreeXL crashes under the sanitizers, is
// refused too.
TEST(SheetFaults, XlsReaderCrashIsContained) {
  const fs::path good = fs::path(SHEET_XLS_FIXTURES) / "title_gap.xls";
  sheet::Limits crashing;
  // The callback runs first in the child, so the child dies before FreeXL reads anything and the
  // parent sees a crash.
  crashing.xlsChildStart = [] { std::raise(SIGSEGV); };
  try {
    sheet::ReadActiveSheet(good, crashing);
    // Reaching this line means a read that should have failed returned rows.
    ADD_FAILURE() << "read";
  } catch (const sheet::SheetError& e) {
    EXPECT_EQ(e.what(), G("不是 Excel 97-2003 工作簿或文件已损坏"));
  }
  // The same file then reads normally, so the crash took neither the test process nor later reads
  // down. Size 2 is the title row plus one data row.
  EXPECT_EQ(sheet::TakeTable(sheet::ReadActiveSheet(good)).size(), 2u);
  const fs::path damaged = fs::path(SHEET_TESTDATA) / "freexl_crash.xls";
  ASSERT_TRUE(fs::exists(damaged));
  EXPECT_THROW(sheet::ReadActiveSheet(damaged), sheet::SheetError);
}

TEST(SheetFaults, CellLimitAndCancelledProgress) {
  testsupport::TempFolder dir("sheet_test");
  std::vector<SheetSpec> big(1);
  big[0].name = "big";
  // 10000 rows × 2 numbers give 20000 non-empty cells, well over the 1000 allowed below.
  for (int r = 0; r < 10000; ++r) big[0].rows.push_back({N(r + 1), N(r * 2)});
  WriteXlsx(dir / "big.xlsx", big, 0);
  EXPECT_EQ(sheet::ReadActiveSheet(dir / "big.xlsx").size(), 10000u);
  sheet::Limits small;
  small.maxCells = 1000;
  EXPECT_THROW(sheet::ReadActiveSheet(dir / "big.xlsx", small), sheet::SheetError);
  std::size_t calls = 0;
  // The callback returns true on its first call (calls becomes 1) and false on its second, so the
  // read is cancelled and throws after exactly two calls.
  EXPECT_THROW(sheet::ReadActiveSheet(dir / "big.xlsx", {}, [&](std::size_t) { return ++calls < 2; }),
               sheet::SheetError);
  EXPECT_EQ(calls, 2u);
}

}  // namespace
