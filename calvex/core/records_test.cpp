// The record formats byte for byte: history records (with what an existing
// record carries over), the 60-byte cut, dates and their text, reading a
// damaged history, calculation blocks, text lines and collection entries.
#include "calvex/core/records.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/text/text.h"

namespace calvex {
namespace {
using text::G;

// Bytes from hex digits ("c5a3 b6d9"; blanks ignored).
std::string Hex(std::string_view hex) {
  // Each pair of hex digits makes a byte, the first digit giving the high nibble; blanks are
  // skipped anywhere, so "c5a3 b6d9" gives four bytes.
  std::string out;
  int high = -1;
  for (char c : hex) {
    if (c == ' ') continue;
    // OR with 0x20 lowercases a letter, so A to F and a to f read the same.
    const int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (c | 0x20) - 'a' + 10;
    // A negative high means no digit is waiting; an odd last digit stays waiting and adds no byte.
    if (high < 0) {
      high = v;
    } else {
      out += static_cast<char>(high * 16 + v);
      high = -1;
    }
  }
  return out;
}

// A 61-byte short string: the length byte, the text, then the tail (zeros
// when none is given) up to 60 bytes.
std::string Short(const std::string& text, const std::string& tail = "") {
  // The length byte counts only the text, so the tail fills the bytes after it and is not part of
  // it.
  std::string s(1, static_cast<char>(text.size()));
  s += text + tail;
  // resize pads with zeros up to the 61 bytes of a short string, or cuts anything longer.
  s.resize(61, '\0');
  return s;
}

// ---------------------------------------------------------------- cuts

TEST(RecordText, CutsToSixtyBytesOnWholeCharacters) {
  // Every Chinese character here is two GBK bytes, so within han31 a cut on whole characters can
  // fall only on even offsets.
  const std::string han = G("齿");  // two bytes
  struct Case {
    const char* what;
    std::string in;
    std::size_t whole;  // bytes kept by the cut on whole characters
  };
  std::string han31, ascii1han30, ascii60, ascii61;
  for (int i = 0; i < 31; ++i) han31 += han;
  // One leading letter shifts the characters by a byte. The 61 bytes cut on whole characters to 1
  // + 29 * 2 = 59, while the byte cut takes 60 and splits the last character.
  ascii1han30 = "x" + han31.substr(0, 60);
  ascii60 = std::string(60, 'a');
  ascii61 = std::string(61, 'a');
  const Case cases[] = {
      {"31 Chinese characters (62 bytes)", han31, 60},
      {"one letter and 30 Chinese characters (61 bytes)", ascii1han30, 59},
      {"60 letters", ascii60, 60},
      {"61 letters", ascii61, 60},
      {"empty", "", 0},
      {"a lead byte at the very end", std::string(59, 'a') + "\xB3", 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string cut = CutShortText(c.in);
    EXPECT_EQ(cut, c.in.substr(0, c.whole));
    // Unless the whole input was kept, the cut never ends on a trail byte, so no character is
    // split.
    EXPECT_FALSE(text::IsTrailPosition(c.in, cut.size()) && cut.size() < c.in.size());
    // The byte cut always gives the first 60 bytes, whether or not that splits a character.
    EXPECT_EQ(CutShortTextBytes(c.in), c.in.substr(0, 60));
  }
}

// ---------------------------------------------------------------- dates

TEST(RecordDates, OleDatesAndTheirText) {
  struct Case {
    const char* what;
    double date;
    double expected;  // the OLE number, checked when not NaN
    const char* text;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {"the epoch", OleDate(1899, 12, 30), 0, "1899-12-30"},
      {"midnight shows the date alone", OleDate(2024, 1, 1), 45292, "2024-1-1"},
      {"one millisecond after midnight", OleDate(2024, 1, 1, 0, 0, 0, 1), nan, "2024-1-1 0:00:00"},
      {"a morning", OleDate(2024, 3, 5, 9, 7, 3), 45356 + (9 * 3600 + 7 * 60 + 3) / 86400.0, "2024-3-5 9:07:03"},
      {"last millisecond of a day", OleDate(2023, 12, 31, 23, 59, 59, 999), nan, "2023-12-31 23:59:59"},
      {"noon", 45292.5, nan, "2024-1-1 12:00:00"},
      {"rounding up to the next midnight", 45292 + 0.99999999999, nan, "2024-1-2"},
      {"before the epoch the fraction counts forward", OleDate(1899, 12, 29, 6), -1.25, "1899-12-29 6:00:00"},
      {"the first day", OleDate(1, 1, 1), -693593, "1-1-1"},
      {"the last day", OleDate(9999, 12, 31, 23, 59, 59), nan, "9999-12-31 23:59:59"},
      {"after the last day", 2958466, nan, ""},
      {"not a number", nan, nan, ""},
      {"infinite", std::numeric_limits<double>::infinity(), nan, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Cases whose fraction has no exact literal skip the number check and test only the text.
    if (!std::isnan(c.expected)) {
      EXPECT_DOUBLE_EQ(c.date, c.expected);
    }
    EXPECT_EQ(DateTimeText(c.date), c.text);
    // A date is sound exactly when its text is not empty, so each case checks both functions
    // together.
    EXPECT_EQ(IsSoundOleDate(c.date), *c.text != '\0');
  }
  // Now is a date of this century, in local time.
  const double now = OleDateNow();
  EXPECT_GT(now, OleDate(2020, 1, 1));
  EXPECT_LT(now, OleDate(2200, 1, 1));
}

// ---------------------------------------------------------------- history records

const std::string kNewtonGbk = Hex("c5a3 b6d9 b5da b6fe b6a8 c2c9");  // 牛顿第二定律

TEST(HistoryRecords, ByteImages) {
  struct Case {
    const char* what;
    HistoryRecord record;
    std::string image;
  };
  // A new record has no areas and zero padding, so everything after each text encodes as zeros.
  HistoryRecord fresh;
  fresh.number = 1;
  fresh.name = G("牛顿第二定律");
  fresh.formula = "F=m*a";
  fresh.date = OleDate(2024, 3, 5, 9, 7, 3);

  // A record as read, with bytes after its texts and padding of its own.
  HistoryRecord read = fresh;
  read.number = 3;
  // 12 bytes of name, 4 of junk and 44 more fill the 60-byte area. The area starts with the name,
  // so its tail is carried into the image.
  read.nameArea = kNewtonGbk + "junk" + std::string(44, '\x55');
  // 5 formula bytes and 55 more fill the 60-byte formula area.
  read.formulaArea = "F=m*a" + std::string(55, '\x7E');
  read.padding = {'\x12', '\xEF'};
  HistoryRecord renamed = read;
  // "abc" is not at the start of the name area, so the name's tail becomes zeros while the formula
  // area is still carried.
  renamed.name = "abc";
  HistoryRecord longText = fresh;
  // ASCII texts of 70 and 61 bytes both cut to 60.
  longText.name = std::string(70, 'n');
  longText.formula = std::string(61, 'f');
  HistoryRecord negative = fresh;
  // -5 encodes as fb ff ff ff, two's complement little-endian.
  negative.number = -5;
  negative.name.clear();
  negative.formula.clear();
  negative.date = OleDate(2024, 1, 1);

  // The eight little-endian bytes of fresh.date, which the first four cases share.
  const std::string date = Hex("824e1b288c25e640");
  const Case cases[] = {
      {"a new record: zeros after the texts and in the padding", fresh,
       Hex("01000000") + Short(kNewtonGbk) + Short("F=m*a") + Hex("0000") + date},
      {"a record read keeps the bytes after its texts and its padding", read,
       Hex("03000000") + Short(kNewtonGbk, "junk" + std::string(44, '\x55')) +
           Short("F=m*a", std::string(55, '\x7E')) + Hex("12ef") + date},
      {"a changed text gets zeros after it; the other keeps its bytes", renamed,
       Hex("03000000") + Short("abc") + Short("F=m*a", std::string(55, '\x7E')) + Hex("12ef") + date},
      {"texts over 60 bytes are cut", longText,
       Hex("01000000") + Short(std::string(60, 'n')) + Short(std::string(60, 'f')) + Hex("0000") + date},
      {"a negative number, empty texts, a date at midnight", negative,
       Hex("fbffffff") + Short("") + Short("") + Hex("0000") + Hex("00000000801de640")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each image must be exactly 136 bytes before its bytes are compared.
    const std::string image = EncodeHistoryRecord(c.record);
    ASSERT_EQ(image.size(), kHistoryRecordSize);
    EXPECT_EQ(image, c.image);
  }
}

TEST(HistoryRecords, ReadBackAsWritten) {
  HistoryRecord a;
  a.number = 1;
  a.name = G("牛顿第二定律");
  a.formula = "F=m*a";
  // A long fraction checks that the double comes back bit for bit.
  a.date = 45000.123456789;
  std::string image = EncodeHistoryRecord(a);
  image[126] = '\x01';  // padding of the file's own
  image[127] = '\x02';
  // 4 + 1 + 12 skips the number, the length byte and the 12-byte GBK name, which lands on the
  // first byte of the name's tail.
  image[4 + 1 + 12] = 'J';  // a byte after the name
  HistoryRecord b = a;
  b.number = 2;
  // A 60-byte name is the longest one a record keeps whole.
  b.name = std::string(60, 'z');
  const std::string file = image + EncodeHistoryRecord(b);

  // Both numbers match their positions and both dates are sound, so nothing is skipped.
  const HistoryFile h = ParseHistory(file);
  EXPECT_FALSE(h.Damaged());
  ASSERT_EQ(h.records.size(), 2u);
  EXPECT_EQ(h.records[0].name, a.name);
  EXPECT_EQ(h.records[0].formula, a.formula);
  EXPECT_EQ(h.records[0].date, 45000.123456789);  // the double itself
  EXPECT_EQ(h.records[0].slot, 1);
  EXPECT_EQ(h.records[1].name, b.name);
  EXPECT_EQ(h.records[1].slot, 2);
  // Written again unchanged, every byte is the same.
  EXPECT_EQ(EncodeHistory(h.records), file);
}

TEST(HistoryRecords, DamagedFilesAreReadAsFarAsSound) {
  // Encodes a record with the number as given; the default date 45000.5 is sound.
  auto record = [](int number, const std::string& name, double date = 45000.5) {
    HistoryRecord r;
    r.number = number;
    r.name = name;
    r.formula = "y=x";
    r.date = date;
    return EncodeHistoryRecord(r);
  };
  // Overwrites one byte of an image to damage a single field.
  auto withByte = [](std::string image, std::size_t at, char v) {
    image[at] = v;
    return image;
  };
  std::string forty;
  std::vector<int> first39;
  // Forty records numbered by position, so only the 40th fails, because it lies past the limit.
  for (int i = 1; i <= 40; ++i) forty += record(i, "n" + std::to_string(i));
  for (int i = 1; i <= 39; ++i) first39.push_back(i);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    std::string file;
    std::vector<int> soundSlots;
    std::vector<SkippedRecord> skipped;
  };
  // Each bad record is reported by its slot while the others are still read. 10 stray bytes make
  // slot 3 incomplete and 135 bytes make slot 1 incomplete. Numbers 7, 0 and -1 at slots 2 to 4 do
  // not match their positions. Dates NaN, infinity, 1e300 and -700000 fall outside years 1 to
  // 9999, while 0, the epoch, is sound.
  const Case cases[] = {
      {"empty", "", {}, {}},
      {"a size that is not a multiple of 136", record(1, "a") + record(2, "b") + std::string(10, 'x'), {1, 2},
       {{3, SkipReason::kIncomplete}}},
      {"shorter than one record", std::string(135, '\0'), {}, {{1, SkipReason::kIncomplete}}},
      {"a name length over 60", record(1, "a") + withByte(record(2, "b"), 4, 61) + record(3, "c"), {1, 3},
       {{2, SkipReason::kNameLength}}},
      {"a formula length over 60", withByte(record(1, "a"), 65, '\xFF') + record(2, "b"), {2},
       {{1, SkipReason::kFormulaLength}}},
      {"a number that is not the position", record(1, "a") + record(7, "b") + record(0, "c") + record(-1, "d"),
       {1}, {{2, SkipReason::kNumber}, {3, SkipReason::kNumber}, {4, SkipReason::kNumber}}},
      {"dates that are no dates",
       record(1, "a", nan) + record(2, "b", std::numeric_limits<double>::infinity()) + record(3, "c", 1e300) +
           record(4, "d", -700000) + record(5, "e", 0),
       {5},
       {{1, SkipReason::kDate}, {2, SkipReason::kDate}, {3, SkipReason::kDate}, {4, SkipReason::kDate}}},
      {"more than 39 records", forty, first39, {{40, SkipReason::kBeyondLimit}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const HistoryFile h = ParseHistory(c.file);
    std::vector<int> slots;
    // Only the slots of the sound records are compared here; their contents are covered by
    // ReadBackAsWritten.
    for (const HistoryRecord& r : h.records) slots.push_back(r.slot);
    EXPECT_EQ(slots, c.soundSlots);
    EXPECT_EQ(h.skipped, c.skipped);
    // Damaged is true exactly when something was skipped.
    EXPECT_EQ(h.Damaged(), !c.skipped.empty());
  }
}

// ---------------------------------------------------------------- calculation blocks

TEST(CalculationBlocks, Lines) {
  // Twelve copies of the double-byte dash A1 AA that come before the date label.
  const std::string dashes = [] {
    std::string s;
    for (int i = 0; i < 12; ++i) s += "\xA1\xAA";
    return s;
  }();
  struct Case {
    const char* what;
    CalculationBlock block;
    std::string expected;
  };
  // Fields in order: name, formula, bindings, result, date.
  CalculationBlock two{G("牛顿第二定律"), "F=m*a", {{"m", "50"}, {"a", "2"}}, "F=100",
                       OleDate(2024, 3, 5, 9, 7, 3)};
  CalculationBlock none{G("用户现场输入表达式"), "1+2", {}, "3", OleDate(2024, 1, 1)};
  CalculationBlock many = none;
  // 45 bindings, of which only the first 40 are expected in the text.
  for (int i = 0; i < 45; ++i) many.bindings.push_back({"v" + std::to_string(i), std::to_string(i)});
  std::string manyLines;
  for (int i = 0; i < 40; ++i) manyLines += "    v" + std::to_string(i) + "=" + std::to_string(i) + "\r\n";
  // The line of 17 blanks that ends every block.
  const std::string blanks17 = std::string(17, ' ') + "\r\n";
  const Case cases[] = {
      {"two variables", two,
       G("计算名称：牛顿第二定律\r\n计算公式：F=m*a\r\n输入参数：\r\n    m=50\r\n    a=2\r\n计算结果：F=100\r\n") +
           dashes + G("计算日期：2024-3-5 9:07:03\r\n") + blanks17},
      {"no variables: the result line follows the input line; midnight shows the date alone", none,
       G("计算名称：用户现场输入表达式\r\n计算公式：1+2\r\n输入参数：\r\n计算结果：3\r\n") + dashes +
           G("计算日期：2024-1-1\r\n") + blanks17},
      {"at most 40 variables", many,
       G("计算名称：用户现场输入表达式\r\n计算公式：1+2\r\n输入参数：\r\n") + manyLines + G("计算结果：3\r\n") +
           dashes + G("计算日期：2024-1-1\r\n") + blanks17},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(FormatCalculationBlock(c.block), c.expected);
  }
  // The dashes are the double-byte dash of the text.
  EXPECT_EQ(text::GbkToUtf8(dashes), "————————————");
}

TEST(CalculationBlocks, ReadBack) {
  // ReadBlock holds the date as the text DateTimeText wrote, so ra and rb carry the strings
  // expected back.
  const CalculationBlock a{"n1", "F=m*a", {{"m", "50"}, {"a", "2"}}, "F=100", OleDate(2024, 3, 5, 9, 7, 3)};
  const CalculationBlock b{"n2", "1+2", {}, "3", OleDate(2024, 1, 1)};
  const ReadBlock ra{"n1", "F=m*a", {{"m", "50"}, {"a", "2"}}, "F=100", "2024-3-5 9:07:03"};
  const ReadBlock rb{"n2", "1+2", {}, "3", "2024-1-1"};
  const std::string blockA = FormatCalculationBlock(a), blockB = FormatCalculationBlock(b);
  struct Case {
    const char* what;
    std::string file;
    std::vector<ReadBlock> blocks;
  };
  const Case cases[] = {
      {"two blocks", blockA + blockB, {ra, rb}},
      {"a block cut short after a line, before the next", blockA.substr(0, blockA.find("\r\n", 30) + 2) + blockB,
       {rb}},
      {"a block cut inside a line runs into the next", blockA.substr(0, blockA.size() / 2) + blockB, {}},
      {"a block cut short at the end", blockA + blockB.substr(0, 40), {ra}},
      {"lines between blocks", "x\r\n" + blockA + "\r\n\r\n" + blockB, {ra, rb}},
      {"nothing", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<ReadBlock> blocks = ParseCalculationBlocks(c.file);
    // Block counts must match before the fields are compared one by one.
    ASSERT_EQ(blocks.size(), c.blocks.size());
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      EXPECT_EQ(blocks[i].name, c.blocks[i].name);
      EXPECT_EQ(blocks[i].formula, c.blocks[i].formula);
      ASSERT_EQ(blocks[i].bindings.size(), c.blocks[i].bindings.size());
      for (std::size_t k = 0; k < blocks[i].bindings.size(); ++k) {
        EXPECT_EQ(blocks[i].bindings[k].name, c.blocks[i].bindings[k].name);
        EXPECT_EQ(blocks[i].bindings[k].value, c.blocks[i].bindings[k].value);
      }
      EXPECT_EQ(blocks[i].result, c.blocks[i].result);
      EXPECT_EQ(blocks[i].dateText, c.blocks[i].dateText);
    }
  }
}

TEST(TextFiles, LinesAsAMemoLoadsThem) {
  struct Case {
    std::string in;
    std::vector<std::string> lines;
  };
  // CR LF counts once, but LF followed by CR is two endings and gives an empty line; an embedded
  // NUL stays inside its line.
  const Case cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\nb", {"a", "b"}},
      {"a\rb\r", {"a", "b"}},
      {"a\r\rb", {"a", "", "b"}},
      {"a\n\rb", {"a", "", "b"}},
      {"\r\n", {""}},
      {"\r\n\r\n", {"", ""}},
      {std::string("a\0b\r\n", 5), {std::string("a\0b", 3)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(TextLines(c.in), c.lines);
  }
  // Every line gets CR LF, the last one too, so joining the lines of a file that lacked a final
  // ending adds one.
  EXPECT_EQ(JoinLines({"a", "", "b"}), "a\r\n\r\nb\r\n");
  EXPECT_EQ(JoinLines({}), "");
}

TEST(Collection, EntryHead) {
  // The formula goes in unchanged after the condition label, with no cut.
  EXPECT_EQ(CollectionEntryHead(G("牛顿第二定律"), "F=m*a"),
            std::string(55, '-') + "\r\n" + G("表名：牛顿第二定律\r\n条件（计算公式）：F=m*a\r\n") + "      \r\n");
}

}  // namespace
}  // namespace calvex
