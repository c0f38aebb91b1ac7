// Tests of the table layer: byte encodings, encryption, round trips of every
// field type, the cursor, editing, the SQL subset and the real tables made
// by the original engine.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>
#include <tuple>

#include <cstring>
#include <fstream>

#include "platform/paradox/format.h"
#include "platform/paradox/paradox.h"
#include "platform/paradox/table_file.h"
#include "platform/paradox/test_util.h"
#include "platform/text/text.h"

namespace paradox {
namespace {

namespace fs = std::filesystem;
using testing::Picture;
using testing::TempDir;
using testing::TestEngine;
using text::G;

// Turns each byte into two upper-case hex digits, high nibble first, so the bytes 0x80 0x64 read
// "8064" and expected encodings can be written as text.
std::string Hex(std::string_view s) {
  static const char* d = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    out += d[c >> 4];
    out += d[c & 15];
  }
  return out;
}

// Reads a whole file in binary mode into a string; if the file cannot be opened, the result is an
// empty string.
std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// --- encodings -------------------------------------------------------------

TEST(ParadoxFormat, PasswordChecksums) {
  struct Case {
    const char* password;
    std::uint32_t key;
  } cases[] = {
      {"geheim", 0xFE7ADD06u},
      {"yuri bal kotas", 0x7B6CBB2Fu},
      {"1987 q t j ", 0x868225E0u},
      {"", 0u},
  };
  // The password goes into the failure message, so a mismatch names its case.
  for (const auto& c : cases) EXPECT_EQ(detail::PasswordChecksum(c.password), c.key) << c.password;
}

TEST(ParadoxFormat, ChunkEncryptionIsInvertible) {
  // Two identical 256-byte buffers: one is scrambled and unscrambled, the other stays as the
  // reference.
  std::uint8_t chunk[256], copy[256];
  for (int i = 0; i < 256; ++i) chunk[i] = copy[i] = static_cast<std::uint8_t>(i * 7 + 3);
  // Only two things are checked: encryption changes the bytes, and decryption with the same four
  // arguments restores them; the scrambled bytes themselves are not pinned.
  detail::EncryptChunk(chunk, 0x9A, 0xE0, 5, 2);
  EXPECT_NE(std::memcmp(chunk, copy, 256), 0);
  detail::DecryptChunk(chunk, 0x9A, 0xE0, 5, 2);
  EXPECT_EQ(std::memcmp(chunk, copy, 256), 0);
}

TEST(ParadoxFormat, IntegerAndDoubleEncodings) {
  struct IntCase {
    int size;
    std::int64_t v;
    const char* hex;
  } ints[] = {
      {2, 100, "8064"},   {2, -499, "7E0D"},        {2, 0, "8000"},
      {2, 330, "814A"},   {4, 40000000, "82625A00"}, {4, 736695, "800B3DB7"},
      {4, 3601000, "8036F268"}, {4, -1, "7FFFFFFF"},
  };
  // Each value is written, compared with its hex, and read back. Worked: 100 in two bytes is
  // 0x0064, and "8064" sets its top bit; -499 is 0xFE0D in two's complement, and "7E0D" clears
  // that top bit. The sign bit of the big-endian value is flipped.
  for (const auto& c : ints) {
    char b[4];
    detail::PutInt(b, c.size, c.v);
    EXPECT_EQ(Hex(std::string_view(b, c.size)), c.hex) << c.v;
    EXPECT_EQ(detail::GetInt(b, c.size), c.v);
  }
  char b[4];
  // 40000 is past 32767, the largest positive two-byte value, so PutInt throws instead of
  // wrapping.
  EXPECT_THROW(detail::PutInt(b, 2, 40000), Error);
  struct DblCase {
    double v;
    const char* hex;
  } dbls[] = {
      {125.005, "C05F4051EB851EB8"},
      {-623.749, "3F7C82020C49BA5D"},
      {0.0, "8000000000000000"},
      {-0.0, "8000000000000000"},
      {100.0, "C059000000000000"},
      {63716202001000.0, "C2CCF98ACB193400"},
  };
  // Worked: 100.0 is 0x4059000000000000 in IEEE 754 and is expected as C059..., with only the sign
  // bit flipped; a negative has every bit inverted, which is why -623.749 starts with 3F. Both
  // zeros give the same bytes, and -0.0 still compares equal on reading. 63716202001000 is the
  // Stamp value checked in the round trips below.
  for (const auto& c : dbls) {
    char d[8];
    detail::PutDouble(d, c.v);
    EXPECT_EQ(Hex(std::string_view(d, 8)), c.hex) << c.v;
    EXPECT_EQ(detail::GetDouble(d), c.v);
  }
}

TEST(ParadoxFormat, BcdEncoding) {
  struct Case {
    const char* text;
    int decimals;
    const char* hex;
  } cases[] = {
      {"1.23", 2, "C2" "00000000000000000000000000000123"},
      {"-1.23", 2, "42" "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFEDC"},
      {"1", 0, "C0" "00000000000000000000000000000001"},
  };
  // Worked: "1.23" with 2 decimals gives first byte C2 and digits 1, 2, 3 in the last three
  // nibbles. "-1.23" gives 42 and every digit nibble complemented: 0x123 becomes ...EDC and zeros
  // become F. So the first byte's top bit marks the sign and its low bits carry the decimal count
  // (C0 for none). Reading must return the exact input text.
  for (const auto& c : cases) {
    char b[17];
    detail::PutBcd(b, c.decimals, c.text);
    EXPECT_EQ(Hex(std::string_view(b, 17)), c.hex) << c.text;
    EXPECT_EQ(detail::GetBcdText(b, c.decimals), c.text);
  }
  // Nibbles past the engine's precision are not digits: reading stops there.
  char b[17];
  // With 32 decimals all 32 digit nibbles after the first byte are fractional; byte 12 holds
  // nibbles 23 and 24, and 0xB0 puts a non-digit in nibble 23.
  detail::PutBcd(b, 32, "0.1229999999999999980");
  b[12] = static_cast<char>(0xB0);
  // Only the first ten fractional digits are compared, all well before the replaced nibble.
  EXPECT_EQ(detail::GetBcdText(b, 32).substr(0, 12), "0.1229999999");
}

TEST(ParadoxFormat, DayNumbers) {
  // Day 1 is 0001-01-01. 2018-01-01 is day 736695, the same value the four-byte integer case
  // encodes as 800B3DB7.
  EXPECT_EQ(detail::DayNumber(1, 1, 1), 1);
  EXPECT_EQ(detail::DayNumber(2018, 1, 1), 736695);
  EXPECT_EQ(detail::DayNumber(1990, 1, 2), 726469);
  int y, m, d;
  // The inverse is checked on one date, packed as 20180101 so a single comparison covers year,
  // month and day.
  detail::CivilFromDayNumber(736695, y, m, d);
  EXPECT_EQ(y * 10000 + m * 100 + d, 20180101);
}

TEST(ParadoxFormat, CutTextKeepsWholeCharacters) {
  // G converts the literal for the test; each of these Chinese characters takes two bytes.
  const std::string s = G("齿轮A");  // 2 + 2 + 1 bytes
  // A limit of 3 falls inside the second character, so only the first is kept rather than leaving
  // a lone lead byte; a limit past the length returns the text whole.
  EXPECT_EQ(detail::CutText(s, 3), G("齿"));
  EXPECT_EQ(detail::CutText(s, 4), G("齿轮"));
  EXPECT_EQ(detail::CutText(s, 10), s);
}

// --- round trips -------------------------------------------------------------

std::vector<FieldDef> AllTypes() {
  // One field of every type. The third value is the width where the type needs one (Alpha, Bytes,
  // the blob types), or the decimal count for Bcd; fixed-size types take 0. Field 0 is the
  // autoincrement that ExpectSample checks as the record id.
  return {
      {G("编号"), FieldType::AutoInc, 0},  {G("名称"), FieldType::Alpha, 20},
      {"Short", FieldType::Short, 0},        {"Long", FieldType::Long, 0},
      {"Num", FieldType::Number, 0},         {"Money", FieldType::Money, 0},
      {"Flag", FieldType::Logical, 0},       {"Day", FieldType::Date, 0},
      {"Clock", FieldType::Time, 0},         {"Stamp", FieldType::Timestamp, 0},
      {"Dec", FieldType::Bcd, 2},            {"Raw", FieldType::Bytes, 4},
      {G("备注"), FieldType::Memo, 10},      {G("附图"), FieldType::Graphic, 10},
      {"Bin", FieldType::Binary, 0},         {"Fmt", FieldType::FmtMemo, 5},
  };
}

// The values one record receives, kept apart from the table so the same index can be rebuilt for
// checking after reopening.
struct Sample {
  std::string name;
  std::int64_t shortV, longV;
  double num, money;
  bool flag;
  DateTime day, clock, stamp;
  std::string dec, raw, memo, pic, bin, fmt;
};

// Deterministic in i, so writing and checking each call it and get equal values; as i grows,
// signs, dates and blob sizes cycle through their cases.
Sample MakeSample(int i) {
  Sample s;
  s.name = G("齿轮") + std::to_string(i);
  // Odd i gives negatives and even i positives; with i below 30, every value stays far inside two
  // bytes.
  s.shortV = i % 2 ? -i * 3 : i * 7;
  s.longV = i % 3 ? -100000 - i : 200000 + i;
  s.num = i * 1.25 - 3.5;
  s.money = i * 100.01;
  s.flag = i % 2 == 0;
  // Year 1990+i; the month wraps at 12 and the day stops at 28, so every date is valid.
  s.day = DateTime{1990 + i, 1 + i % 12, 1 + i % 28};
  // Only the time part is set; seconds 7 and milliseconds 250 exercise the sub-second part of the
  // stored value.
  s.clock = DateTime{0, 0, 0, i % 24, 59 - i % 60, 7, 250};
  // 2020-02-01 is day 737456 (736695 + 365 + 365 + 31). The stamp is 737456 × 86400000 + 3601000 =
  // 63716202001000 ms, the double pinned in IntegerAndDoubleEncodings.
  s.stamp = DateTime{2020, 2, 1, 1, 0, 1, 0};
  s.dec = i % 2 ? "-12.5" : "3.25";
  s.raw = std::string("\x01\x02\x00\x04", 4);
  // Memos shorter than the leader, in a sub-allocated block and in a block
  // of their own.
  const int memoLens[] = {5, 10, 11, 300, 2048, 2049, 9000};
  s.memo = std::string();
  // The memo grows in three-byte units, a two-byte character followed by a letter, until it
  // reaches the target length.
  for (int k = 0; static_cast<int>(s.memo.size()) < memoLens[i % 7]; ++k) s.memo += G("轴") + char('a' + k % 26);
  // The resize can cut a character in half. Worked: for length 10, three units make 9 bytes and
  // the fourth adds one lead byte; that byte would stand alone, so it becomes 'x' and the memo
  // stays whole characters.
  s.memo.resize(memoLens[i % 7]);
  if (text::IsTrailPosition(s.memo, s.memo.size() - 1) == false && text::IsLeadByte(s.memo.back()))
    s.memo.back() = 'x';
  const int picLens[] = {6, 100, 2040, 5000};
  // Picture sizes cycle 6, 100, 2040 and 5000 bytes with i; i is also the second argument, so
  // records differ.
  s.pic = Picture(picLens[i % 4], i);
  s.bin = Picture(50 + i, i + 1);
  // Odd records get a 3-byte formatted memo and even ones 700 bytes, so both a short and a longer
  // blob of this type are stored.
  s.fmt = std::string(i % 2 ? 3 : 700, 'f');
  return s;
}

// Needs the table in append or edit mode. Field 0 is skipped because it is the autoincrement.
// Mixed-case names ("short", "LONG") check that lookup ignores case, and the first text field is
// reached by index instead of name.
void WriteSample(Table& t, const Sample& s) {
  t.Fields(1).SetString(s.name);
  t.FieldByName("short").SetInt(s.shortV);
  t.FieldByName("LONG").SetInt(s.longV);
  t.FieldByName("Num").SetFloat(s.num);
  t.FieldByName("Money").SetFloat(s.money);
  t.FieldByName("Flag").SetBool(s.flag);
  t.FieldByName("Day").SetDateTime(s.day);
  t.FieldByName("Clock").SetDateTime(s.clock);
  t.FieldByName("Stamp").SetDateTime(s.stamp);
  t.FieldByName("Dec").SetString(s.dec);
  t.FieldByName("Raw").SetBytes(s.raw);
  t.FieldByName(G("备注")).SetString(s.memo);
  t.FieldByName(G("附图")).SetBytes(s.pic);
  t.FieldByName("Bin").SetBytes(s.bin);
  t.FieldByName("Fmt").SetBytes(s.fmt);
}

// Checks the record under the cursor; id is the autoincrement expected there, the 1-based write
// order. Floats use EXPECT_DOUBLE_EQ; every other type must match exactly.
void ExpectSample(Table& t, const Sample& s, int id) {
  SCOPED_TRACE("record " + std::to_string(id));
  EXPECT_EQ(t.Fields(0).AsInt(), id);
  EXPECT_EQ(t.FieldByName(G("名称")).AsString(), s.name);
  EXPECT_EQ(t.FieldByName("Short").AsInt(), s.shortV);
  EXPECT_EQ(t.FieldByName("Long").AsInt(), s.longV);
  EXPECT_DOUBLE_EQ(t.FieldByName("Num").AsFloat(), s.num);
  EXPECT_DOUBLE_EQ(t.FieldByName("Money").AsFloat(), s.money);
  EXPECT_EQ(t.FieldByName("Flag").AsBool(), s.flag);
  EXPECT_EQ(t.FieldByName("Day").AsDateTime(), s.day);
  EXPECT_EQ(t.FieldByName("Clock").AsDateTime(), s.clock);
  EXPECT_EQ(t.FieldByName("Stamp").AsDateTime(), s.stamp);
  EXPECT_EQ(t.FieldByName("Dec").AsString(), s.dec);
  EXPECT_EQ(t.FieldByName("Raw").AsBytes(), s.raw);
  EXPECT_EQ(t.FieldByName(G("备注")).AsString(), s.memo);
  EXPECT_EQ(t.FieldByName(G("附图")).AsBytes(), s.pic);
  EXPECT_EQ(t.FieldByName("Bin").AsBytes(), s.bin);
  EXPECT_EQ(t.FieldByName("Fmt").AsBytes(), s.fmt);
}

// Runs each test twice: once with an empty password (plain) and once encrypted.
class ParadoxTable : public ::testing::TestWithParam<const char*> {
 protected:
  std::string password() const { return GetParam(); }
  // Every test gets a fresh directory and engine, built before the test body runs.
  TempDir dir;
  TestEngine engine;
};

TEST_P(ParadoxTable, EveryTypeRoundTripsWithNullsAndReopening) {
  // Create takes the password; opening needs the engine to know it, which is added only for the
  // encrypted run.
  Table::Create(engine, dir.path(), G("全部类型"), AllTypes(), password());
  if (!password().empty()) engine.AddPassword(password());
  const int n = 30;
  {
    Table t(engine);
    // Opening with ".DB" here and without it below checks that both forms find the same file.
    t.Open(dir.path(), G("全部类型.DB"));
    // A newly created table reports level 12 and code page 936, the GBK page the G texts use.
    EXPECT_EQ(t.Version(), 12);
    EXPECT_EQ(t.CodePage(), 936);
    EXPECT_EQ(t.Encrypted(), !password().empty());
    for (int i = 0; i < n; ++i) {
      t.Append();
      WriteSample(t, MakeSample(i));
      // The block scope closes the table after the last Post, before it is reopened below.
      t.Post();
    }
    // Append then Post with no Set call stores a record in which every field but the autoincrement
    // is null.
    t.Append();  // a record of nulls only
    t.Post();
  }
  Table t(engine);
  t.Open(dir.path(), G("全部类型"));
  // 30 samples plus the null record.
  ASSERT_EQ(t.RecordCount(), n + 1);
  for (int i = 0; i < n; ++i) {
    ExpectSample(t, MakeSample(i), i + 1);
    t.Next();
  }
  // After 30 Next calls the cursor is on the null record, which still received id 31.
  EXPECT_EQ(t.Fields(0).AsInt(), n + 1);  // the autoincrement goes on
  for (int f = 1; f < t.FieldCount(); ++f) {
    EXPECT_TRUE(t.Fields(f).IsNull()) << t.Fields(f).Name();
    // A null reads as empty text for every type.
    EXPECT_EQ(t.Fields(f).AsString(), "");
  }
  // Zero and false are values, not nulls.
  t.Edit();
  // The cursor is still on the null record; three of its fields get zero values, read back after
  // reopening.
  t.FieldByName("Short").SetInt(0);
  t.FieldByName("Num").SetFloat(0);
  t.FieldByName("Flag").SetBool(false);
  t.Post();
  t.Close();
  t.Open(dir.path(), G("全部类型"));
  t.Last();
  EXPECT_FALSE(t.FieldByName("Short").IsNull());
  EXPECT_FALSE(t.FieldByName("Num").IsNull());
  EXPECT_FALSE(t.FieldByName("Flag").IsNull());
  // A false logical reads as the text "False".
  EXPECT_EQ(t.FieldByName("Flag").AsString(), "False");
}

TEST_P(ParadoxTable, EditDeleteEmptyAndAppendAfterReopening) {
  Table::Create(engine, dir.path(), "steps", AllTypes(), password());
  if (!password().empty()) engine.AddPassword(password());
  {
    Table t(engine);
    t.Open(dir.path(), "steps");
    // The 12 appends run between BeginBatch and CommitBatch; the reopened table below must see all
    // of them.
    t.BeginBatch();
    for (int i = 0; i < 12; ++i) {
      t.Append();
      WriteSample(t, MakeSample(i));
      t.Post();
    }
    t.CommitBatch();
  }
  {
    Table t(engine);
    // The name in another case ("STEPS") must find the same file.
    t.Open(dir.path(), "STEPS");
    // Edit the blobs of record 3 to sizes in other classes.
    t.SetRecNo(3);
    // SetRecNo is 1-based, so this is sample 2, whose memo was 11 bytes and picture 2040; the new
    // sizes are 5000 and 30.
    t.Edit();
    t.FieldByName(G("备注")).SetString(std::string(5000, 'm'));
    t.FieldByName(G("附图")).SetBytes(Picture(30, 9));
    t.Post();
    t.SetRecNo(5);
    // Deleting record 5 (id 5) leaves the cursor at position 5, now the record with id 6.
    t.Delete();
    EXPECT_EQ(t.RecNo(), 5);  // on the record that followed
    EXPECT_EQ(t.Fields(0).AsInt(), 6);
  }
  {
    Table t(engine);
    t.Open(dir.path(), "steps");
    ASSERT_EQ(t.RecordCount(), 11);
    t.SetRecNo(3);
    EXPECT_EQ(t.FieldByName(G("备注")).AsString(), std::string(5000, 'm'));
    EXPECT_EQ(t.FieldByName(G("附图")).AsBytes(), Picture(30, 9));
    // The blob field the edit did not touch keeps sample 2's bytes.
    EXPECT_EQ(t.FieldByName("Bin").AsBytes(), MakeSample(2).bin);
    std::vector<std::int64_t> ids;
    for (t.First(); !t.Eof(); t.Next()) ids.push_back(t.Fields(0).AsInt());
    EXPECT_EQ(ids, (std::vector<std::int64_t>{1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12}));
    // EmptyTable removes every record while the table stays open.
    t.EmptyTable();
    EXPECT_EQ(t.RecordCount(), 0);
    EXPECT_TRUE(t.Bof() && t.Eof());
    // Emptying leaves only the blob file's header.
    EXPECT_EQ(fs::file_size(fs::path(t.Path()).replace_extension(".mb")), 4096u);
  }
  {
    Table t(engine);
    t.Open(dir.path(), "steps");
    EXPECT_EQ(t.RecordCount(), 0);
    t.Append();
    WriteSample(t, MakeSample(6));
    t.Post();
    t.Close();
    t.Open(dir.path(), "steps");
    ASSERT_EQ(t.RecordCount(), 1);
    // Ids up to 12 were handed out before the delete and the empty, so the next is 13 even though
    // the table held no records.
    ExpectSample(t, MakeSample(6), 13);  // autoincrement is not reused
  }
}

// The encrypted run uses "geheim", whose checksum is pinned in PasswordChecksums.
INSTANTIATE_TEST_SUITE_P(PlainAndEncrypted, ParadoxTable, ::testing::Values("", "geheim"));

// N takes 4 bytes and Pad 196, so 25 records fill two blocks and part of a third.
TEST(ParadoxTableWrite, InsertSplitsFullBlocksAndKeepsOrder) {
  TestEngine engine;
  TempDir dir;
  // 200-byte records: 10 per 2 KB block.
  Table::Create(engine, dir.path(), "wide", {{"N", FieldType::Long, 0}, {"Pad", FieldType::Alpha, 196}});
  Table t(engine);
  t.Open(dir.path(), "wide");
  std::vector<int> expect;
  // expect mirrors the table's order, so the final walk can compare the whole sequence.
  for (int i = 0; i < 25; ++i) {
    t.Append();
    t.Fields(0).SetInt(i * 10);
    t.Post();
    expect.push_back(i * 10);
  }
  // Insert before records in full blocks, at the front and in the middle.
  for (int at : {1, 5, 5, 12, 20, 2}) {
    // at is a 1-based position, and Insert places the new record before the one there, so the
    // mirror inserts at index at-1. Using 5 twice inserts again into a block an earlier insert
    // already split.
    t.SetRecNo(at);
    t.Insert();
    t.Fields(0).SetInt(1000 + at);
    t.Post();
    expect.insert(expect.begin() + (at - 1), 1000 + at);
    // After Post the cursor stays on the inserted record.
    EXPECT_EQ(t.Fields(0).AsInt(), 1000 + at);
  }
  // Delete down to emptying the first block.
  for (int i = 0; i < 12; ++i) {
    // The 6 inserts make 31 records; taking 12 from the front is more than one block holds, so the
    // first block is emptied on the way.
    t.First();
    t.Delete();
    expect.erase(expect.begin());
  }
  t.Close();
  t.Open(dir.path(), "wide");
  std::vector<int> got;
  for (t.First(); !t.Eof(); t.Next()) got.push_back(static_cast<int>(t.Fields(0).AsInt()));
  EXPECT_EQ(got, expect);
  // Freed blocks are used again before the file grows.
  const auto size = fs::file_size(t.Path());
  // These 10 appends must fit in space the deletes freed, so the file size is compared afterwards.
  for (int i = 0; i < 10; ++i) {
    t.Append();
    t.Fields(0).SetInt(5000 + i);
    t.Post();
  }
  EXPECT_EQ(fs::file_size(t.Path()), size);
}

TEST(ParadoxTableWrite, TextIsCutAtWholeCharactersAndEmptyIsNull) {
  TestEngine engine;
  TempDir dir;
  Table::Create(engine, dir.path(), "t", {{"A", FieldType::Alpha, 5}});
  Table t(engine);
  t.Open(dir.path(), "t");
  t.Append();
  // Width 5 would split the third character, so only the first two (4 bytes) are kept.
  t.Fields(0).SetString(G("齿轮轴"));  // 6 bytes into 5
  t.Post();
  EXPECT_EQ(t.Fields(0).AsString(), G("齿轮"));
  t.Edit();
  // An empty string stores null, not an empty value.
  t.Fields(0).SetString("");
  t.Post();
  EXPECT_TRUE(t.Fields(0).IsNull());
}

TEST(ParadoxTableWrite, ErrorsNameWhatIsWrong) {
  TestEngine engine;
  TempDir dir;
  // Each definition list must make Create throw an Error whose message contains the given words.
  // The cases are: no fields, a zero-width Alpha, names that differ only in case, a 26-byte name,
  // and a Memo of width 0. A Create that succeeds is reported with the expected words.
  struct Case {
    std::vector<FieldDef> defs;
    const char* message;
  } bad[] = {
      {{}, "1 to 255 fields"},
      {{{"a", FieldType::Alpha, 0}}, "width"},
      {{{"a", FieldType::Alpha, 3}, {"A", FieldType::Short, 0}}, "duplicate"},
      {{{std::string(26, 'n'), FieldType::Short, 0}}, "25 bytes"},
      {{{"m", FieldType::Memo, 0}}, "leader"},
  };
  for (const auto& c : bad) {
    try {
      Table::Create(engine, dir.path(), "bad", c.defs);
      ADD_FAILURE() << c.message;
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
  // A name that leads out of the directory must be refused; any std::exception counts, not only
  // Error.
  EXPECT_THROW(Table::Create(engine, dir.path(), "../up", {{"a", FieldType::Short, 0}}), std::exception);
  Table::Create(engine, dir.path(), "t", {{"N", FieldType::Short, 0}, {"D", FieldType::Date, 0}});
  Table t(engine);
  EXPECT_THROW(t.Open(dir.path(), "missing"), Error);
  t.Open(dir.path(), "t");
  // Setting a field needs Append, Insert or Edit first.
  EXPECT_THROW(t.Fields(0).SetInt(1), Error);  // not in edit mode
  t.Append();
  // Each Set must throw: 70000 is past the Short range, "abc" is not a number, and February 30 is
  // no date.
  EXPECT_THROW(t.Fields(0).SetInt(70000), Error);
  EXPECT_THROW(t.Fields(0).SetString("abc"), Error);
  EXPECT_THROW(t.Fields(1).SetString("2020-02-30"), Error);
  EXPECT_THROW(t.FieldByName("nope"), Error);
  // Text for a number is parsed after surrounding spaces are dropped; a date is given as
  // YYYY-MM-DD and reads back in the same form.
  t.Fields(0).SetString(" 12 ");
  t.Fields(1).SetString("2021-03-04");
  t.Post();
  EXPECT_EQ(t.Fields(0).AsInt(), 12);
  EXPECT_EQ(t.Fields(1).AsString(), "2021-03-04");
}

TEST(ParadoxTableWrite, ExclusiveOpenKeepsOthersOut) {
  TempDir dir;
  Table::Create(dir.path(), "History", {{"CID", FieldType::Alpha, 20}});
  // These tables, like the Create above, work without an engine.
  Table a, b;
  // The third argument asks for exclusive use; the lower-case "history.db" finds "History".
  a.Open(dir.path(), "history.db", true);
  // While a holds the table exclusively, a shared open fails. Once a closes, b opens, and then a
  // cannot get exclusive use while b is open.
  EXPECT_THROW(b.Open(dir.path(), "History"), Error);
  a.Close();
  b.Open(dir.path(), "History");
  EXPECT_THROW(a.Open(dir.path(), "History", true), Error);
}

// Two tables are open on one file at once. After its own Post, b counts a's record too, and a
// third table opened afterwards sees both records.
TEST(ParadoxTableWrite, SecondWriterSeesFirstWritersChanges) {
  TestEngine engine;
  TempDir dir;
  Table::Create(engine, dir.path(), "t", {{"N", FieldType::Short, 0}});
  Table a(engine), b(engine);
  a.Open(dir.path(), "t");
  b.Open(dir.path(), "t");
  a.Append();
  a.Fields(0).SetInt(1);
  a.Post();
  b.Append();
  b.Fields(0).SetInt(2);
  b.Post();
  EXPECT_EQ(b.RecordCount(), 2);
  Table c(engine);
  c.Open(dir.path(), "t");
  EXPECT_EQ(c.RecordCount(), 2);
}

// --- encryption -------------------------------------------------------------------

TEST(ParadoxEncryption, PasswordIsNeededAndFilesAreScrambled) {
  TestEngine engine;
  TempDir dir;
  // The checksum of this password is pinned in PasswordChecksums.
  const std::string pw = "yuri bal kotas";
  Table::Create(engine, dir.path(), G("工程"), {{G("编号"), FieldType::Alpha, 11}, {G("公式"), FieldType::Memo, 10}}, pw);
  Table t(engine);
  // Without any password the open must fail, with a message that names the password as the
  // problem.
  try {
    t.Open(dir.path(), G("工程.db"));
    ADD_FAILURE() << "opened without its password";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("password"), std::string::npos);
  }
  // A wrong password alone still cannot open the table; adding the right one afterwards works.
  engine.AddPassword("wrong");
  EXPECT_THROW(t.Open(dir.path(), G("工程.db")), Error);
  engine.AddPassword(pw);
  t.Open(dir.path(), G("工程.db"));
  t.Append();
  t.Fields(0).SetString("01.00.00.00");
  // 3010 bytes of memo, far past the field's width of 10, so the marker is stored in the .mb file.
  t.Fields(1).SetString(std::string(3000, 'q') + "SECRETMEMO");
  t.Post();
  t.Close();
  // On disk the file name is the UTF-8 form of the GBK name, with a lower-case extension.
  const std::string db = ReadAll(dir.path() / (text::GbkToUtf8(G("工程")) + ".db"));
  const std::string mb = ReadAll(dir.path() / (text::GbkToUtf8(G("工程")) + ".mb"));
  // Neither the field text nor the memo marker may appear as plain bytes.
  EXPECT_EQ(db.find("01.00.00.00"), std::string::npos);
  EXPECT_EQ(mb.find("SECRETMEMO"), std::string::npos);
  EXPECT_NE(mb[0], 0);  // the .mb header is scrambled too
  // The header holds the password's checksum, little-endian, at offset 0x5C.
  EXPECT_EQ(detail::Le32(db.data() + 0x5C), detail::PasswordChecksum(pw));
  // Reopening reads both values back decrypted.
  t.Open(dir.path(), G("工程.db"));
  EXPECT_EQ(t.Fields(0).AsString(), "01.00.00.00");
  EXPECT_EQ(t.Fields(1).AsString(), std::string(3000, 'q') + "SECRETMEMO");
}

// --- cursor --------------------------------------------------------------------------

class ParadoxCursor : public ::testing::Test {
 protected:
  // Three rows whose names differ in case and length ("Gear", "gearbox") for Locate to tell apart;
  // the cursor starts on the first row.
  void SetUp() override {
    Table::Create(engine, dir.path(), "History", {{"CID", FieldType::Alpha, 20}, {"CName", FieldType::Alpha, 40}});
    t.Open(dir.path(), "History");
    const char* rows[][2] = {{"10", "Gear"}, {"11", "gearbox"}, {"12", "Shaft"}};
    for (auto& r : rows) {
      t.Append();
      t.Fields(0).SetString(r[0]);
      t.Fields(1).SetString(r[1]);
      t.Post();
    }
    t.First();
  }
  TempDir dir;
  TestEngine engine;
  // Built with the engine member, which is declared earlier and so constructed first.
  Table t{engine};
};

TEST_F(ParadoxCursor, MarksAtBothEndsStayOnTheRecord) {
  EXPECT_TRUE(t.Bof());
  EXPECT_FALSE(t.Eof());
  t.Prior();  // already at the beginning mark: nothing moves
  EXPECT_TRUE(t.Bof());
  EXPECT_EQ(t.RecNo(), 1);
  // Last sets the end mark at once while the cursor shows the last record.
  t.Last();
  EXPECT_TRUE(t.Eof());
  EXPECT_FALSE(t.Bof());
  EXPECT_EQ(t.Fields(0).AsString(), "12");
  // Next at the end moves nothing and keeps the mark; RecNo stays 3.
  t.Next();
  EXPECT_TRUE(t.Eof());
  EXPECT_EQ(t.RecNo(), 3);
  // Moving back clears the end mark.
  t.Prior();
  EXPECT_FALSE(t.Eof());
  EXPECT_EQ(t.Fields(0).AsString(), "11");
  t.Prior();
  EXPECT_FALSE(t.Bof());
  t.Prior();  // a step past the first record sets the mark and stays
  EXPECT_TRUE(t.Bof());
  EXPECT_EQ(t.Fields(0).AsString(), "10");
  // A step forward from the beginning mark clears it and moves on to record 2.
  t.Next();
  EXPECT_FALSE(t.Bof());
  EXPECT_EQ(t.Fields(0).AsString(), "11");
}

TEST_F(ParadoxCursor, BackAndForwardWalkOfTheHistory) {
  // One record: the first step back shows it again, the second reports the
  // beginning.
  t.EmptyTable();
  // The fixture's three rows are replaced by one.
  t.Append();
  t.Fields(0).SetString("10");
  t.Post();
  t.Close();
  t.Open(dir.path(), "History");
  // Last on the only record does not set the beginning mark, even though that record is also the
  // first.
  t.Last();
  EXPECT_FALSE(t.Bof());
  t.Prior();
  EXPECT_EQ(t.Fields(0).AsString(), "10");
  EXPECT_TRUE(t.Bof());
  // Forward: open, last, step past it: the end mark is set.
  t.Close();
  t.Open(dir.path(), "History");
  t.Last();
  t.Next();
  EXPECT_TRUE(t.Eof());
}

TEST_F(ParadoxCursor, EmptyCursorHasBothMarks) {
  // After emptying, moves change nothing, RecNo is 0, and fields read as null.
  t.EmptyTable();
  EXPECT_TRUE(t.Bof());
  EXPECT_TRUE(t.Eof());
  t.Next();
  t.Prior();
  t.Last();
  EXPECT_TRUE(t.Bof() && t.Eof());
  EXPECT_EQ(t.RecNo(), 0);
  EXPECT_TRUE(t.Fields(0).IsNull());
  // Delete with no record throws.
  EXPECT_THROW(t.Delete(), Error);
  // Deleting every record from the first, as the lists' "清空" does.
  t.Append();
  t.Fields(0).SetString("1");
  t.Post();
  t.Append();
  t.Fields(0).SetString("2");
  t.Post();
  t.First();
  int deleted = 0;
  // Each Delete leaves the cursor on the following record; deleting the last one sets the end
  // mark, which ends the loop.
  while (!t.Eof()) {
    t.Delete();
    ++deleted;
  }
  EXPECT_EQ(deleted, 2);
  EXPECT_EQ(t.RecordCount(), 0);
}

TEST_F(ParadoxCursor, LocateByValueWithAndWithoutCase) {
  // The first option flag allows a case difference ("gear" finds "Gear"). The second allows a
  // partial match ("Sha" finds "Shaft"), which stays case-sensitive. With neither, the text must
  // equal the whole value, case included.
  struct Case {
    const char* field;
    const char* value;
    LocateOptions opt;
    bool found;
    const char* cid;
  } cases[] = {
      {"cname", "gear", {false, false}, false, nullptr},
      {"cname", "gear", {true, false}, true, "10"},
      {"CNAME", "gearbox", {false, false}, true, "11"},
      {"cname", "Sha", {false, true}, true, "12"},
      {"cname", "sha", {false, true}, false, nullptr},
      {"cid", "12", {false, false}, true, "12"},
  };
  // Each case starts on record 2; a failed Locate leaves the cursor there, so field 0 still reads
  // "11". Field names match in any case.
  for (const auto& c : cases) {
    t.SetRecNo(2);
    EXPECT_EQ(t.Locate(c.field, c.value, c.opt), c.found) << c.value;
    EXPECT_EQ(t.Fields(0).AsString(), c.found ? c.cid : "11") << c.value;
  }
}

TEST_F(ParadoxCursor, MovingWhileEditingPostsAndCloseDiscards) {
  t.Edit();
  t.Fields(1).SetString("Gear wheel");
  t.Next();  // posts
  t.Edit();
  t.Fields(1).SetString("lost");
  // Close drops the pending "lost" without posting it.
  t.Close();
  t.Open(dir.path(), "history");
  EXPECT_EQ(t.Fields(1).AsString(), "Gear wheel");
  t.Next();
  EXPECT_EQ(t.Fields(1).AsString(), "gearbox");
}

// --- SQL ---------------------------------------------------------------------------

class ParadoxSql : public ::testing::Test {
 protected:
  void SetUp() override {
    // The three tables share one layout. Fill sets six of the nine columns, so COrder, CMemo and
    // Cimage stay null in every row.
    const std::vector<FieldDef> catalogue = {
        {"CID", FieldType::Alpha, 20},     {"ParentID", FieldType::Alpha, 20},
        {"CName", FieldType::Alpha, 100},  {"CFrame", FieldType::Alpha, 10},
        {"COrder", FieldType::Short, 0},   {"Ctable", FieldType::Alpha, 30},
        {"CMemo", FieldType::Memo, 240},   {"Cimage", FieldType::Alpha, 20},
        {"IPID", FieldType::Alpha, 4},
    };
    Table::Create(engine, dir.path(), "vt", catalogue);
    Table::Create(engine, dir.path(), "vt88", catalogue);
    Table::Create(engine, dir.path(), "vt5", catalogue);
    Fill("vt", {{"1", "0", G("机械设计"), "", "", "5"},
                {"101", "1", G("齿轮传动"), "3", "gear01", "5"},
                {"102", "1", G("轴"), "4", "", "5"},
                {"103", "1", "bearing", "6", "b01", "5"},
                {"104", "1", G("齿轮材料"), "3", "gear02", "5"}});
    // Rows are stored out of key order (102 before 101), so ORDER BY must really sort them.
    Fill("vt5", {{"1", "0", "A", "", "", ""},
                 {"102", "1", "C", "3", "", ""},
                 {"101", "1", "B", "3", "", ""},
                 {"10101", "101", "D", "4", "", ""},
                 {"2", "0", "E", "", "", ""}});
    Fill("vt88", {{"10", "0", G("我的分类"), "", "", ""},
                  {"11", "10", "sub", "", "", ""},
                  {"9910000000", "10", "data", "3", "9910000000", ""}});
    // Table names in SQL are looked up in this directory.
    q.SetDatabase(dir.path());
  }
  // Appends rows in order; each row gives CID, ParentID, CName, CFrame, Ctable and IPID, and an
  // empty string stores null.
  void Fill(const char* table, std::vector<std::vector<std::string>> rows) {
    Table t(engine);
    t.Open(dir.path(), table);
    for (auto& r : rows) {
      t.Append();
      t.FieldByName("CID").SetString(r[0]);
      t.FieldByName("ParentID").SetString(r[1]);
      t.FieldByName("CName").SetString(r[2]);
      t.FieldByName("CFrame").SetString(r[3]);
      t.FieldByName("Ctable").SetString(r[4]);
      t.FieldByName("IPID").SetString(r[5]);
      t.Post();
    }
  }
  // Walks the result from its first row, collecting one column as text; the cursor is left at the
  // end.
  std::vector<std::string> Column(const char* field) {
    std::vector<std::string> out;
    for (q.First(); !q.Eof(); q.Next()) out.push_back(q.FieldByName(field).AsString());
    return out;
  }
  TempDir dir;
  TestEngine engine;
  Query q{engine};
};

TEST_F(ParadoxSql, IndexListSortedByName) {
  // The double space before ORDER is accepted.
  q.SetSql("select * from vt  order by cname");
  q.Open();
  EXPECT_EQ(q.FieldCount(), 9);
  // Byte order: ASCII before GBK; GBK by bytes.
  std::vector<std::string> want = {"bearing", G("齿轮材料"), G("齿轮传动"), G("机械设计"), G("轴")};
  // std::string compares chars as unsigned bytes, so this puts the four GBK names in byte order
  // after the ASCII one.
  std::sort(want.begin() + 1, want.end());
  EXPECT_EQ(Column("CNAME"), want);
  // Every vt row has IPID 5, so the row the cursor rests on after the walk reads 5.
  EXPECT_EQ(q.FieldByName("ipid").AsString(), "5");
}

TEST_F(ParadoxSql, BookRowsOrderedByParentThenId) {
  const std::string key = "5";
  // The key is appended to "vt", giving the table vt5.
  q.SetSql("select ParentID,CID,CName,Cframe from vt" + key + " order by parentID,CID");
  q.Open();
  ASSERT_EQ(q.FieldCount(), 4);
  // The result takes the table's spelling of the name, not the SQL's "Cframe".
  EXPECT_EQ(q.Fields(3).Name(), "CFrame");
  // Sorted as text: parent "0" gives CIDs 1 and 2, parent "1" gives 101 and 102, and parent "101"
  // gives 10101.
  EXPECT_EQ(Column("cid"), (std::vector<std::string>{"1", "2", "101", "102", "10101"}));
  // Only the selected columns exist in the result.
  EXPECT_THROW(q.FieldByName("CMemo"), Error);
}

// Keys of every length around the 8-byte prefix the sort compares first,
// with GBK bytes (above 0x7F) and empty (null) values: the order must be the
// byte order of the texts, stable, nulls first; AsText gives what AsString
// gives on every row.
TEST_F(ParadoxSql, OrderByLongAndShortKeysIsByteOrder) {
  Table::Create(engine, dir.path(), "keys", {{"Parent", FieldType::Alpha, 20},
                                             {"Id", FieldType::Alpha, 20},
                                             {"Seq", FieldType::Long, 0}});
  // Two ASCII digits and two bytes above 0x7F, so keys mix bytes on both sides of 0x80.
  const char alphabet[] = {'1', '2', '\xB0', '\xA1'};
  // A fixed seed makes the 400 rows the same on every run.
  std::mt19937 rng(7);
  std::vector<std::tuple<std::string, std::string, int>> rows;
  {
    Table t(engine);
    t.Open(dir.path(), "keys");
    for (int i = 0; i < 400; ++i) {
      // Half the time a word starts with 0 to 8 bytes of "12345678"; then up to maxLen-1 random
      // alphabet bytes follow, so it can be empty and store null. Worked: the full prefix plus 2
      // extra bytes gives a 10-byte key whose first 8 bytes tie with many others.
      auto word = [&](int maxLen) {
        std::string w = (rng() % 2) ? "12345678" : "";
        w.resize(w.size() ? rng() % 9 : 0);
        const int extra = static_cast<int>(rng() % maxLen);
        for (int k = 0; k < extra; ++k) w += alphabet[rng() % 4];
        return w;
      };
      // Parent words get at most 2 extra bytes and Id words at most 11; Seq records the insertion
      // order.
      rows.emplace_back(word(3), word(12), i);
      t.Append();
      t.Fields(0).SetString(std::get<0>(rows.back()));
      t.Fields(1).SetString(std::get<1>(rows.back()));
      t.Fields(2).SetInt(i);
      t.Post();
    }
  }
  // The reference order: Parent, then Id, by std::string byte comparison, where empty (null) text
  // comes first. stable_sort keeps tied rows in insertion order, which the Seq check demands of
  // the query.
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
    if (std::get<0>(a) != std::get<0>(b)) return std::get<0>(a) < std::get<0>(b);
    return std::get<1>(a) < std::get<1>(b);
  });
  q.SetSql("select Parent, Id, Seq from keys order by Parent, Id");
  q.Open();
  ASSERT_EQ(q.RecordCount(), 400);
  for (const auto& [parent, id, seq] : rows) {
    ASSERT_FALSE(q.Eof());
    EXPECT_EQ(q.Fields(0).AsString(), parent);
    EXPECT_EQ(q.Fields(1).AsString(), id);
    EXPECT_EQ(q.Fields(2).AsInt(), seq);
    // AsText must agree with AsString for text, null and integer fields alike.
    for (int f = 0; f < 3; ++f) EXPECT_EQ(q.Fields(f).AsText(), q.Fields(f).AsString());
    q.Next();
  }
}

TEST_F(ParadoxSql, FuzzySearchSkipsRowsWithoutContent) {
  // Rows whose Ctable is null (CIDs 1 and 102) are dropped before LIKE is tested.
  q.SetSql("select * from vt where ctable is not null and cname like '%" + G("齿轮") + "%'");
  q.Open();
  EXPECT_EQ(Column("CID"), (std::vector<std::string>{"101", "104"}));
  q.SetSql("select * from vt where ctable is not null and cname like '%" + G("轴") + "%'");
  q.Open();
  EXPECT_TRUE(q.IsEmpty());  // "轴" has no table
  q.SetSql("select * from vt where cname like '%Bear%'");
  q.Open();
  EXPECT_TRUE(q.IsEmpty());  // like is case-sensitive
  // Without '%' the whole name must match, and '_' stands for exactly one character, so only
  // "bearing" qualifies.
  q.SetSql("select * from vt where cname like 'b_aring'");
  q.Open();
  EXPECT_EQ(Column("CID"), (std::vector<std::string>{"103"}));
}

TEST_F(ParadoxSql, LikeMatchesWholeCharactersOnly) {
  // "\xDD\xCE" is a character of its own and also the middle two bytes of
  // "螺纹"; "\x81\x5F" is a character whose second byte is '_'.
  Fill("vt", {{"201", "2", G("螺纹"), "3", "t1", "2"},
              {"202", "2", "a\x81\x5F" "b", "3", "t2", "2"},
              {"203", "2", "a\x81\x58" "b", "3", "t3", "2"},
              {"204", "2", "x\xDD\xCE", "3", "t4", "2"},
              {"205", "2", "50%_off", "3", "t5", "2"}});
  struct Case {
    std::string text;
    std::vector<std::string> ids;
  };
  // Each text is wrapped as '%text%' among rows whose Ctable is set. "\x81\x5F" finds only 202:
  // its 0x5F is part of a character, not a '_' wildcard that would also match 203. "%" alone gives
  // the fixture's three rows plus the five added. In "0%_o", the inner '%' is a wildcard too.
  const std::vector<Case> cases = {
      {"\xDD\xCE", {"204"}},
      {G("纹"), {"201"}},
      {"\x81\x5F", {"202"}},
      {"\x81", {}},  // a lone lead byte is no character of these names
      {"a_b", {"202", "203"}},  // '_' alone is a wildcard
      {"%", {"101", "103", "104", "201", "202", "203", "204", "205"}},
      {"0%_o", {"205"}},
  };
  for (const Case& c : cases) {
    // The pattern '%text%' and the same with a second '%' at its end, which
    // takes the general matcher, give the same rows.
    for (const char* tail : {"%'", "%%'"}) {
      q.SetSql("select cid from vt where ctable is not null and cname like '%" + c.text + tail);
      q.Open();
      EXPECT_EQ(Column("CID"), c.ids) << c.text << tail;
    }
  }
}

TEST_F(ParadoxSql, RerunSeesChangedTableAndClosedQueryHoldsNoLock) {
  const std::string sql = "select * from vt where ctable is not null and cname like '%" + G("齿轮") + "%'";
  q.SetSql(sql);
  q.Open();
  EXPECT_EQ(Column("CID"), (std::vector<std::string>{"101", "104"}));
  // Closing releases the table, so the exclusive open below can succeed.
  q.Close();
  {
    Table t(engine);
    t.Open(dir.path(), "vt", true);  // nobody else holds the table
    t.Append();
    t.FieldByName("CID").SetString("105");
    t.FieldByName("CName").SetString(G("齿轮箱"));
    t.FieldByName("Ctable").SetString("gear03");
    t.Post();
    EXPECT_THROW(q.Open(), Error);  // open exclusively elsewhere
  }
  // After the exclusive holder has closed, the same SQL must include the new row 105.
  q.SetSql(sql);
  q.Open();
  EXPECT_EQ(Column("CID"), (std::vector<std::string>{"101", "104", "105"}));
  q.Open();  // unchanged: the same rows again
  EXPECT_EQ(Column("CID"), (std::vector<std::string>{"101", "104", "105"}));
  // Switching to another table and back must read vt again, giving its three matching rows.
  q.SetSql("select * from vt5");  // another table
  q.Open();
  EXPECT_EQ(q.RecordCount(), 5);
  q.SetSql(sql);
  q.Open();
  EXPECT_EQ(q.RecordCount(), 3);
  q.Close();
  fs::remove(Table::FindFile(dir.path(), "vt"));
  // With the file gone, Open must fail rather than return the earlier rows.
  EXPECT_THROW(q.Open(), Error);
}

TEST_F(ParadoxSql, RerunSeesAnEditThatLeftSizeAndTimeAsTheyWere) {
  // An edit in place keeps the file's size, and a coarse file-system clock
  // can leave its modification time as it was: the rows read before must
  // not be served again.
  q.SetSql("select CName from vt where CID='102'");
  q.Open();
  EXPECT_EQ(Column("CName"), std::vector<std::string>{G("轴")});
  q.Close();
  const fs::path db = Table::FindFile(dir.path(), "vt");
  const auto size = fs::file_size(db);
  // The times before the edit are saved so they can be put back afterwards.
  struct stat before {};
  ASSERT_EQ(::stat(db.c_str(), &before), 0);
  {
    Table t(engine);
    t.Open(dir.path(), "vt");
    // Value wraps the text explicitly, and default options are used.
    ASSERT_TRUE(t.Locate("CID", Value("102"), LocateOptions{}));
    t.Edit();
    t.FieldByName("CName").SetString(G("传动轴"));
    t.Post();
  }
  // Putting back the access and modification times, with the same size checked next, leaves no
  // change in the file's metadata to reveal the edit.
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, db.c_str(), times, 0), 0);
  ASSERT_EQ(fs::file_size(db), size);
  q.Open();
  EXPECT_EQ(Column("CName"), std::vector<std::string>{G("传动轴")});
}

TEST_F(ParadoxSql, MaxOfClassAndDataIds) {
  // '<=' compares as text: "10" and "11" pass, while "9910000000" is greater than "99" because it
  // has the same start and is longer.
  q.SetSql("select max(cid) as Ccid from vt88 where Cid<='99'");
  q.Open();
  ASSERT_EQ(q.RecordCount(), 1);
  // The alias names the result column and is found in any case.
  EXPECT_EQ(q.Fields(0).Name(), "Ccid");
  EXPECT_EQ(q.FieldByName("ccid").AsString(), "11");
  // The text maximum converts to the integer 11.
  EXPECT_EQ(q.FieldByName("ccid").AsInt() + 1, 12);
  q.SetSql("select max(cid) as Ccid from vt88 where Cid>'991'");
  q.Open();
  EXPECT_EQ(q.Fields(0).AsString(), "9910000000");
  // No CID in vt sorts above "991", so MAX over no rows reads as null.
  q.SetSql("select max(cid) as Ccid from vt where Cid>'991'");
  q.Open();
  EXPECT_TRUE(q.Fields(0).IsNull());  // an empty result: the caller starts afresh
}

TEST_F(ParadoxSql, InsertAndDeleteWithNamedParameters) {
  // Parameter names match in any case (":pcid" is set as "pCid"); ExecSql returns the number of
  // rows inserted.
  q.SetSql("insert into vt88(Cid,parentid,CName) values(:pcid,:pParentid,:pCName)");
  q.SetParam("pCid", "12");
  q.SetParam("pparentid", "0");
  // Leading and trailing spaces of the value are kept, as the check below shows.
  q.SetParam("pCname", G(" 新分类 "));
  EXPECT_EQ(q.ExecSql(), 1);
  const char* insertAll =
      "insert into vt88(Cid,parentid,CName,Cframe,Ctable,Cmemo,Cimage) "
      "values(:pcid,:pParentid,:pCName,:PCframe,:PCtable,:PCmemo,:PCimage)";
  q.SetSql(insertAll);
  // ClearParams drops the earlier values before all seven are set.
  q.ClearParams();
  q.SetParam("pCid", "9910000001");
  q.SetParam("pparentid", "12");
  q.SetParam("pCname", "page");
  q.SetParam("pCframe", "4");
  q.SetParam("pCtable", "9910000001");
  q.SetParam("pCMemo", std::string(600, 'n'));
  // The empty Cimage stores null.
  q.SetParam("pCimage", "");
  EXPECT_EQ(q.ExecSql(), 1);
  // No ClearParams here: the seven values still set are reused, putting the same row into vt.
  q.SetSql("insert into vt(Cid,parentid,CName,Cframe,Ctable,Cmemo,Cimage) "
           "values(:pcid,:pParentid,:pCName,:PCframe,:PCtable,:PCmemo,:PCimage)");
  EXPECT_EQ(q.ExecSql(), 1);

  Table t(engine);
  t.Open(dir.path(), "vt88");
  ASSERT_TRUE(t.Locate("CID", "12"));
  EXPECT_EQ(t.FieldByName("CName").AsString(), G(" 新分类 "));
  ASSERT_TRUE(t.Locate("CID", "9910000001"));
  EXPECT_EQ(t.FieldByName("CMemo").AsString(), std::string(600, 'n'));
  EXPECT_TRUE(t.FieldByName("Cimage").IsNull());
  t.Close();

  // CID 10 and its two children (ParentID 10) are deleted, three rows; 12 and 9910000001 remain.
  q.SetSql("Delete from vt88 where Cid=:pCid or parentid=:pparentid");
  q.ClearParams();
  q.SetParam("pCid", "10");
  q.SetParam("pparentid", "10");
  EXPECT_EQ(q.ExecSql(), 3);
  // The new pCid replaces the old value and deletes the row the third insert put into vt; the
  // leftover pparentid is not used by this statement.
  q.SetSql("Delete from vt where Cid=:pCid");
  q.SetParam("pCid", "9910000001");
  EXPECT_EQ(q.ExecSql(), 1);
  q.SetSql("select * from vt88");
  q.Open();
  EXPECT_EQ(Column("CID"), (std::vector<std::string>{"12", "9910000001"}));
  // desc orders the text from high to low, so "1" comes last.
  q.SetSql("select cid from vt order by cid desc");
  q.Open();
  EXPECT_EQ(Column("CID"), (std::vector<std::string>{"104", "103", "102", "101", "1"}));
}

TEST_F(ParadoxSql, BadStatementsNameWhatIsWrong) {
  // Each statement must fail on Open with an Error whose message contains the given words. The
  // cases: a misspelt keyword, a stray quote after a LIKE pattern, an unknown table, an unknown
  // column, an unset parameter, ORDER BY without a column, more values than columns, a statement
  // other than SELECT, and an unterminated string.
  struct Case {
    std::string sql;
    const char* message;
  } cases[] = {
      {"select * form vt", "expected FROM"},
      {"select * from vt where cname like '%" + G("齿") + "'%'", "Invalid SQL"},
      {"select * from nosuchtable", "does not exist"},
      {"select nosuch from vt", "nosuch"},
      {"select * from vt where cid = :missing", "missing"},
      {"select * from vt order by", "column name"},
      {"insert into vt(cid) values(:a, :b)", "values"},
      {"drop table vt", "SELECT"},
      {"select * from vt where cid = 'x", "unterminated"},
  };
  for (const auto& c : cases) {
    q.SetSql(c.sql);
    try {
      q.Open();
      ADD_FAILURE() << c.sql;
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.sql << ": " << e.what();
    }
  }
  // Neither Open nor ExecSql can run this statement.
  q.SetSql("insert into vt(cid) values(:a)");
  EXPECT_THROW(q.Open(), Error);
  EXPECT_THROW(q.ExecSql(), Error);  // :a has no value
}

// --- real tables -------------------------------------------------------------------

fs::path SamplesDir() {
  // The environment variable wins over the directory fixed at build time; with neither, the empty
  // path makes the real-table tests skip.
  if (const char* env = std::getenv("PARADOX_SAMPLES")) return env;
#ifdef PARADOX_SAMPLES_DIR
  return PARADOX_SAMPLES_DIR;
#else
  return {};
#endif
}

TEST(ParadoxRealTables, EveryTableOpensAndReadsCompletely) {
  const fs::path dir = SamplesDir();
  if (dir.empty() || !fs::is_directory(dir)) GTEST_SKIP() << "skipped: the folder of real tables is absent";
  Engine engine;
  // A key is registered directly, without a password.
  engine.AddKey(0x0A25E09Au);  // the sample tables' key; their password is not known
  int tables = 0;
  std::map<std::string, std::string> failures;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    // Only files whose extension is .db in any case are opened; .mb and other files are skipped.
    if (text::AsciiLower(e.path().extension().string()) != ".db") continue;
    try {
      // Each table is opened and read inside the try, so a failure is recorded under the file's
      // name and the loop goes on.
      Table t(engine);
      t.Open(dir, name);
      std::size_t blobBytes = 0;
      int rows = 0;
      for (t.First(); !t.Eof(); t.Next()) {
        // Every field is read both as text and as a value, so every blob in every row is read.
        for (int f = 0; f < t.FieldCount(); ++f) {
          const Field fld = t.Fields(f);
          const std::string s = fld.AsString();
          if (IsBlobType(fld.Type())) blobBytes += s.size();
          (void)fld.AsValue();
        }
        ++rows;
      }
      // Walking with Next must visit exactly RecordCount rows.
      EXPECT_EQ(rows, t.RecordCount()) << name;
      ++tables;
    } catch (const Error& ex) {
      failures[name] = ex.what();
    }
  }
  // At least 60 tables must read completely.
  EXPECT_GE(tables, 60);
  // The two damaged files of the collection are refused with a clear reason.
  ASSERT_EQ(failures.size(), 2u);
  // On a missing name, map operator[] yields an empty message; find then fails, and the check
  // reports it.
  EXPECT_NE(failures["areas__ZIPCODES.DB"].find("truncated"), std::string::npos);
  EXPECT_NE(failures["geog__tblZCode.DB"].find("truncated"), std::string::npos);
}

TEST(ParadoxRealTables, KnownContent) {
  const fs::path dir = SamplesDir();
  if (dir.empty() || !fs::is_directory(dir)) GTEST_SKIP() << "skipped: the folder of real tables is absent";
  Engine engine;
  Table t(engine);
  // Without a key the encrypted table cannot be opened.
  EXPECT_THROW(t.Open(dir, "encrypt__encrypted.db"), Error);  // password not registered
  engine.AddKey(0x0A25E09Au);
  t.Open(dir, "encrypt__encrypted.db");
  std::vector<std::pair<std::int64_t, std::string>> rows;
  // Open leaves the cursor on the first record, so the loop starts without First.
  for (; !t.Eof(); t.Next()) rows.emplace_back(t.FieldByName("id").AsInt(), t.FieldByName("TEXT").AsString());
  EXPECT_EQ(rows, (std::vector<std::pair<std::int64_t, std::string>>{
                      {1, "Value 1"}, {2, "Value 2"}, {3, "Value 3"}, {4, "Last one"}}));
  // Open on an already open Table switches it to another file.
  t.Open(dir, "encrypt__encrypted35.db");
  EXPECT_EQ(t.Version(), 4);
  ASSERT_EQ(t.RecordCount(), 2);
  EXPECT_EQ(t.Fields(0).AsFloat(), 1.0);
  EXPECT_EQ(t.Fields(1).AsString(), "Test 1");
  t.Next();
  EXPECT_EQ(t.Fields(0).AsFloat(), 2.0);
  EXPECT_EQ(t.Fields(1).AsString(), "Test2");
  // The name is given without its extension.
  t.Open(dir, "encrypt__encryptedmemo");
  std::vector<std::size_t> sizes;
  // Null memos are skipped; only the sizes of the two non-null ones are compared.
  for (; !t.Eof(); t.Next())
    if (!t.Fields(0).IsNull()) sizes.push_back(t.Fields(0).AsString().size());
  EXPECT_EQ(sizes, (std::vector<std::size_t>{55855, 494832}));
  // Plain tables of each level, checked against their known values.
  t.Open(dir, "fields__date7.db");
  EXPECT_EQ(t.Fields(0).Type(), FieldType::Date);
  auto texts = [&](const char* table) {
    t.Open(dir, table);
    std::vector<std::string> out;
    for (; !t.Eof(); t.Next()) out.push_back(t.Fields(0).AsString());
    return out;
  };
  // Values the format notes checked on these files; a null reads as "".
  using ::testing::Contains;
  EXPECT_THAT(texts("fields__time.db"), Contains("01:00:01"));
  EXPECT_THAT(texts("fields__time.db"), Contains(""));
  EXPECT_THAT(texts("fields__timestamp.db"), Contains("2020-02-01 01:00:01"));
  EXPECT_THAT(texts("fields__date7.db"), Contains("2018-01-01"));
  t.Open(dir, "fields__graphic.db");
  // Finds the first Graphic field by type rather than by name; -1 means there is none.
  const int g = [&] {
    for (int f = 0; f < t.FieldCount(); ++f)
      if (t.Fields(f).Type() == FieldType::Graphic) return f;
    return -1;
  }();
  ASSERT_GE(g, 0);
  bool sawPicture = false;
  for (; !t.Eof(); t.Next()) {
    const std::string pic = t.Fields(g).AsBytes();
    // Pictures of 2 bytes or fewer are ignored; at least one record must hold a longer one.
    if (pic.size() > 2) {
      sawPicture = true;
      EXPECT_EQ(pic.substr(0, 2), "BM");  // the 8-byte prefix is gone
    }
  }
  EXPECT_TRUE(sawPicture);
  t.Open(dir, "db__ORDERS");
  // The table reports a key.
  EXPECT_TRUE(t.Keyed());
  EXPECT_THROW(t.Append(), Error);  // writing would leave its index stale
  t.Close();
}

// A table that cannot be opened is named, and the message says what the
// name is: a folder, a file that cannot be read, one open exclusively
// elsewhere, or one cut short.
TEST(TableOpen, FailuresNameTheFileAndWhatItIs) {
  TempDir d;
  // Create without an engine makes the plain file the other cases copy or cut.
  Table::Create(d.path(), "good", {{"n", FieldType::Long, 0}});
  // A directory carrying a table's file name.
  fs::create_directory(d.path() / "History.DB");
  auto write = [](const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; };
  write(d.path() / "empty.db", "");
  // The first 0x40 bytes of a real header, so reading stops short.
  write(d.path() / "short.db", ReadAll(d.path() / "good.db").substr(0, 0x40));
  write(d.path() / "secret.db", ReadAll(d.path() / "good.db"));
  // All permissions are removed from the copy, so opening it fails unless the process runs as
  // root.
  fs::permissions(d.path() / "secret.db", fs::perms::none);
  Table holder;
  // holder keeps "good" exclusively for the whole test, so opening it in the loop reports it busy.
  holder.Open(d.path(), "good", true);
  struct Case {
    const char* table;
    const char* file;
    const char* message;
  };
  std::vector<Case> cases = {
      {"History.DB", "History.DB", "is a folder"},
      {"empty", "empty.db", "truncated"},
      {"short", "short.db", "truncated"},
      {"good", "good.db", "busy"},
  };
  // File modes do not stop root.
  if (::geteuid() != 0) cases.push_back({"secret", "secret.db", "cannot be read"});
  // Every message must contain both the reason and the full path of the file concerned.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    try {
      Table t;
      t.Open(d.path(), c.table);
      ADD_FAILURE() << "opened";
    } catch (const Error& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find(c.message), std::string::npos) << what;
      EXPECT_NE(what.find((d.path() / c.file).string()), std::string::npos) << what;
      // A folder must not be reported as a cut-short file.
      if (c.file == std::string("History.DB")) {
        EXPECT_EQ(what.find("truncated"), std::string::npos) << what;
      }
    }
  }
}

}  // namespace
}  // namespace paradox

namespace paradox {
namespace {

// --- damaged files ---------------------------------------------------------------

void WriteAll(const fs::path& p, const std::string& s) {
  // trunc makes the file hold exactly s.
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << s;
}

TEST(ParadoxDamaged, EveryDamageGivesAClearErrorAndChangesNothing) {
  TestEngine engine;
  TempDir dir;
  // A table of 3 blocks (200-byte records, 10 per block) with a memo in
  // its own .mb block.
  Table::Create(engine, dir.path(), "good", {{"N", FieldType::Long, 0}, {"Pad", FieldType::Alpha, 186}, {"M", FieldType::Memo, 0 + 1}});
  {
    Table t(engine);
    t.Open(dir.path(), "good");
    for (int i = 0; i < 25; ++i) {
      t.Append();
      t.Fields(0).SetInt(i);
      t.Fields(2).SetString(std::string(3000 + i, 'x'));
      t.Post();
    }
  }
  // The intact files each damaged case is built from.
  const std::string db = ReadAll(dir.path() / "good.db");
  const std::string mb = ReadAll(dir.path() / "good.mb");
  // hs is the header size, stored little-endian in bytes 2 and 3. 2048-byte blocks follow it, so
  // block k (from 0) starts at hs + k * bs.
  const std::size_t hs = detail::Le16(db.data() + 2), bs = 2048;
  // Copies db and overwrites bytes from off onward; db itself stays intact for the other cases.
  auto patched = [&](std::size_t off, std::initializer_list<std::uint8_t> bytes) {
    std::string s = db;
    for (auto b : bytes) s[off++] = static_cast<char>(b);
    return s;
  };
  // "truncated block" keeps two whole blocks and 100 bytes of the third. "chain loop" patches the
  // first two bytes of the second block, and "chain outside" those of the first. "blob outside"
  // cuts the .mb to 8192 bytes. "blob file missing" writes no .mb at all.
  struct Case {
    const char* what;
    std::string db, mb;
    const char* message;
    bool onRead;  // the damage shows when the blob is read
  } cases[] = {
      {"truncated header", db.substr(0, 0x40), mb, "truncated", false},
      {"truncated block", db.substr(0, hs + 2 * bs + 100), mb, "truncated", false},
      {"record size", patched(0x00, {0x10, 0x01}), mb, "does not add up", false},
      {"unknown type", patched(0x78, {0x42}), mb, "unknown field type 0x42", false},
      {"version", patched(0x39, {0x33}), mb, "version", false},
      {"chain loop", patched(hs + bs, {0x01, 0x00}), mb, "loops", false},
      {"chain outside", patched(hs, {0x40, 0x00}), mb, "outside the file", false},
      {"blob outside", db, mb.substr(0, 8192), "outside the .mb", true},
      {"blob file missing", db, "", "missing", true},
  };
  // Each case gets its own directory with files named t.db and t.mb.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir d;
    WriteAll(d.path() / "t.db", c.db);
    // An empty mb string writes no .mb file.
    if (!c.mb.empty()) WriteAll(d.path() / "t.mb", c.mb);
    try {
      Table t(engine);
      t.Open(d.path(), "t");
      // Cases meant to fail on open never reach this line; for the others, the error must come
      // while reading the memos.
      ASSERT_TRUE(c.onRead) << "opened";
      for (; !t.Eof(); t.Next()) (void)t.Fields(2).AsString();
      ADD_FAILURE() << "read every blob";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    // The damaged .db must stay byte for byte as written, whether the error came on open or on
    // read.
    EXPECT_EQ(ReadAll(d.path() / "t.db"), c.db);  // nothing written
  }
}

}  // namespace
}  // namespace paradox
